/*
 * Builds the tray item's icon, tooltip and lecture entries from the session's present state, and
 * carries out what the user picks. The top-level list takes in the class, voice and question
 * submenus; its entries hold a guarded pointer back to the menu object, and those about one class,
 * mode or voice also carry its id or raw value in a QVariant. The action behind such an entry
 * checks the type of that value, asks through the replaceable dialogs where it needs an answer,
 * and then hands the change to the session or its store. A built menu is a picture of one moment,
 * so the session or a voice can have changed by the time an entry is chosen, and several actions
 * look again before they act.
 */
#include "LectureMenu.h"

#include "AppSettings.h"
#include "BrandTheme.h"
#include "Dialogs.h"
#include "NotchSnapshot.h"
#include "QuorbMark.h"
#include "TextPaint.h"
#include "TranscriptFolder.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quorb::lecture {

namespace {

using State = LectureMenuSession::State;

// The first `count` characters, never splitting a surrogate pair.
QString firstCharacters(const QString& text, qsizetype count) {
    // Counts UTF-16 units while `n` counts characters, a surrogate pair being one character of two
    // units. For “a😀b” and a count of 2, `units` goes 0, 1, 3, and the first three units keep the
    // emoji whole. A text with fewer characters than `count` stops the loop at its end and comes
    // back unchanged.
    qsizetype units = 0;
    for (qsizetype n = 0; n < count && units < text.size(); ++n)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

// The warning changes the word only while listening; the other states read the same with or
// without one.
QString stateWord(State state, bool warning) {
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::starting:
        return QStringLiteral("starting");
    case State::listening:
        return warning ? QStringLiteral("listening, with a problem") : QStringLiteral("listening");
    case State::stopping:
        return QStringLiteral("stopping");
    case State::error:
        return QStringLiteral("error");
    }
    // Reached only with a value outside the enumerators above. The switch has no default, so a
    // compiler that checks enum switches can point out a state added later.
    return {};
}

// Typographic quotes, shared by the menu titles, the dialog questions and the search title so that
// names look alike in all of them.
QString quoted(const QString& text) {
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// The detached body of the listening entry: stop when listening, else start (which the
// session ignores unless it is idle or failed).
QCoro::Task<void> toggle(LectureMenuSession& session) {
    // The state is read when this body runs, not when the menu was built, so the direction follows
    // the session as it is by then. The session is held by reference across the wait and must
    // outlive the coroutine.
    if (session.state() == State::listening)
        co_await session.stop(true);
    else
        co_await session.start();
}

} // namespace

// Keeps a reference to the session, which must therefore outlive the menu object. The real dialogs
// are put in here, and since `dialogs` is public a caller can replace them one by one afterwards.
LectureMenu::LectureMenu(LectureMenuSession& session, std::function<void()> openSettings,
                         QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_openSettings(std::move(openSettings)) {
    // The `lecture::` is needed: inside this class a plain `Dialogs` means the nested struct of
    // functions, not the namespace's own dialogs.
    dialogs.askText = &lecture::Dialogs::askText;
    dialogs.confirm = &lecture::Dialogs::confirm;
    dialogs.showText = &lecture::Dialogs::showText;
}

// The session's state and warning decide the whole look. Listening with a warning gives a
// full-strength icon with the mark and a label ending in “listening, with a problem”; stopping
// gives a dimmed icon without it.
LectureMenu::Look LectureMenu::look() const {
    const State state = m_session.state();
    const bool warning = m_session.hasWarning();
    Look look;
    // These three states and the two that can raise the alert do not overlap, so a look made here
    // is never both dimmed and alert.
    look.dimmed = state == State::idle || state == State::starting || state == State::stopping;
    look.alert = state == State::error || (state == State::listening && warning);
    look.label = QStringLiteral("quorb, ") + BrandTheme::shared().manifest().appName +
                 QLatin1Char(' ') + stateWord(state, warning);
    return look;
}

QIcon LectureMenu::icon(const Look& look, const QColor& ink) {
    QIcon icon;
    // Each size is drawn on its own, so the icon holds a sharp picture near whatever size the tray
    // asks for instead of scaling a single one.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage of this kind starts with undefined pixels; without the fill, leftovers
        // would show around the mark.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dimmed as menu-bar items look while they cannot act.
        painter.setOpacity(look.dimmed ? 0.4 : 1.0);
        painter.drawImage(QRect(0, 0, size, size), QuorbMark::templateImage(size, ink));
        if (look.alert) {
            const BrandTheme& theme = BrandTheme::shared();
            const TypeRole role = theme.manifest().types.status;
            // The "!" in the status type, grown with the icon, over a cut-out so it reads on
            // the mark.
            QFont font = theme.nsFont(size * 0.7, role.weight, role.width);
            // The images are measured in pixels, so the font size is set again in pixels. At 16
            // this gives 11 (11.2 cut off) and at 64 it gives 44; the lower limit of 8 matters
            // only if a size below 12 joins the list.
            font.setPixelSize(std::max(8, int(size * 0.7)));
            // The right half of the icon, from 30% down to the bottom edge. At size 32 it starts
            // at x 16 and y 9.6 and is 16 wide and 22.4 high.
            const QRectF badge(size * 0.5, size * 0.3, size * 0.5, size * 0.7);
            // Opacity also weakens the clearing below, so it goes back to full first; a caller's
            // look that is both dimmed and alert would otherwise keep traces of the mark behind
            // the “!”.
            painter.setOpacity(1.0);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(badge, Qt::transparent);
            // Must come back before the text is drawn: in Clear mode the “!” would erase pixels
            // whatever the pen's colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setFont(font);
            painter.setPen(ink);
            painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
        }
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The colour is drawn into the pixmaps, so a change of palette or of the session's state shows
// only after the next call.
void LectureMenu::decorate(QSystemTrayIcon& item) const {
    const Look current = look();
    item.setIcon(icon(current, QGuiApplication::palette().color(QPalette::WindowText)));
    item.setToolTip(quorb::plainToolTip(current.label));
}

// For actions that need no value. The entry can outlive this object, as a menu may still be open
// when the lecture feature goes; the guarded pointer then turns the choice into nothing.
MenuEntry LectureMenu::entry(const QString& title, void (LectureMenu::*action)()) {
    MenuEntry item;
    item.title = title;
    QPointer<LectureMenu> self(this);
    item.action = [self, action](const MenuEntry&) {
        if (self)
            (self.data()->*action)();
    };
    return item;
}

MenuEntry LectureMenu::entry(const QString& title, void (LectureMenu::*action)(const QVariant&),
                             const QVariant& data) {
    MenuEntry item;
    item.title = title;
    item.data = data;
    QPointer<LectureMenu> self(this);
    // The value comes from the chosen entry and is not captured, so `data` on the entry is the one
    // place that decides what the action receives.
    item.action = [self, action](const MenuEntry& chosen) {
        if (self)
            (self.data()->*action)(chosen.data);
    };
    return item;
}

// Reads the session once more on each call, so an open menu does not follow later changes. The
// status lines come and go with the state, while the listening entry, the transcript entry and
// everything after it are there every time.
QList<MenuEntry> LectureMenu::items() {
    const State state = m_session.state();
    const bool live = m_session.isLive();
    const LectureClass& current = m_session.currentClass();
    QList<MenuEntry> list;

    MenuEntry listen = entry(state == State::listening ? QStringLiteral("Stop")
                                                       : QStringLiteral("Listen — ") + current.name,
                             &LectureMenu::toggleListening);
    listen.shortcut = QKeySequence(Qt::CTRL | Qt::Key_L);
    // While starting or stopping, a toggle would call start, which the session ignores then, so
    // the entry is greyed.
    listen.enabled = state != State::starting && state != State::stopping;
    list << listen;

    const QString detail = m_session.statusDetail();
    if (!detail.isEmpty())
        list << MenuEntry::info(firstCharacters(detail, 90));
    // The host sets this function after construction, and calling an empty std::function throws,
    // hence the test before the call.
    if (const QString problem = islandProblem ? islandProblem() : QString(); !problem.isEmpty())
        list << MenuEntry::info(problem);
    if (state == State::listening) {
        list << MenuEntry::info(m_session.heardLine());
        if (m_session.isAsking()) {
            list << MenuEntry::info(AppSettings::engine() == AnswerEngine::codexCLI
                                        ? QStringLiteral("Asking Codex…")
                                        : QStringLiteral("Asking Claude…"));
        }
    }
    // The live test comes first, so the directory is asked about the teacher's voice only during a
    // session.
    if (live && m_session.detectsSpeakers() && m_session.directory().isEnrollingTeacher())
        list << MenuEntry::info(QStringLiteral("Learning the teacher's voice…"));
    if (const auto latency = m_session.latency().describe(QStringLiteral("answer")))
        list << MenuEntry::info(QStringLiteral("Answer latency: ") + *latency);

    MenuEntry transcript =
        entry(QStringLiteral("Show transcript"), &LectureMenu::transcriptClicked);
    transcript.shortcut = QKeySequence(Qt::CTRL | Qt::Key_T);
    list << transcript << MenuEntry::separator();

    // Switching, creating and deleting classes is open only when idle or after an error. While
    // listening those entries are greyed, but renaming, the class settings and the student
    // question mode stay usable.
    list << classMenu(state == State::idle || state == State::error) << speakersMenu()
         << questionsMenu();
    list << entry(QStringLiteral("Test notch"), &LectureMenu::testNotch)
         << entry(QStringLiteral("Test notch with a long answer"), &LectureMenu::testNotchLong)
         << MenuEntry::separator()
         << entry(QStringLiteral("Lecture settings…"), &LectureMenu::settingsClicked)
         << entry(QStringLiteral("Open transcript folder"), &LectureMenu::openFolder);
    return list;
}

void LectureMenu::addItems(QMenu& menu) {
    MenuEntry::addTo(menu, items());
}

MenuEntry LectureMenu::classMenu(bool enabled) {
    const LectureClass& current = m_session.currentClass();
    QList<MenuEntry> list;
    const QList<LectureClass> classes = m_session.store().list();
    for (const LectureClass& lectureClass : classes) {
        // Carries the id and not the name, so a class renamed after the menu was built is still
        // found.
        MenuEntry item = entry(lectureClass.name, &LectureMenu::selectClass,
                               QVariant::fromValue(lectureClass.id));
        item.checkable = true;
        item.checked = lectureClass.id == current.id;
        item.enabled = enabled;
        list << item;
    }
    list << MenuEntry::separator();
    list << entry(QStringLiteral("Class settings, times and notes…"),
                  &LectureMenu::classSettingsClicked);
    MenuEntry create = entry(QStringLiteral("New class…"), &LectureMenu::newClass);
    create.enabled = enabled;
    list << create;
    list << entry(QStringLiteral("Rename ") + quoted(current.name) + QStringLiteral("…"),
                  &LectureMenu::renameClass);
    MenuEntry remove = entry(QStringLiteral("Delete ") + quoted(current.name) + QStringLiteral("…"),
                             &LectureMenu::deleteClass);
    remove.enabled = enabled;
    list << remove << MenuEntry::separator()
         << MenuEntry::info(QStringLiteral("Student questions"));
    for (const StudentQuestionMode mode : allStudentQuestionModes) {
        // The mode travels as its raw string value, which setStudentMode turns back into a mode.
        MenuEntry item = entry(displayName(mode), &LectureMenu::setStudentMode, rawValue(mode));
        item.checkable = true;
        item.checked = current.settings.studentQuestionMode == mode;
        item.indent = 1;
        list << item;
    }
    return MenuEntry::submenu(QStringLiteral("Class: ") + current.name, list);
}

// During a session the voices come from its directory, otherwise from the store's file of the
// current class. The list is returned by value, so a caller can keep it across a dialog while the
// session changes.
std::vector<VoiceProfile> LectureMenu::voiceList() const {
    if (m_session.isLive())
        return m_session.directory().profiles();
    return m_session.store().loadProfiles(m_session.currentClass().id);
}

// Adds the role only where the name does not already say it: a teacher named “Coach” becomes
// “Coach (Teacher)”, one named “Teacher” stays as it is, and other roles show the bare name.
QString LectureMenu::profileTitle(const VoiceProfile& profile) {
    if (profile.role == SpeakerRole::teacher && profile.name != QStringLiteral("Teacher"))
        return profile.name + QStringLiteral(" (Teacher)");
    return profile.name;
}

// Saved voices get a submenu each, with rename, merge and delete; voices heard but not yet saved
// follow, during a session only.
MenuEntry LectureMenu::speakersMenu() {
    const bool live = m_session.isLive();
    QList<MenuEntry> list;
    MenuEntry teacher =
        entry(QStringLiteral("Last speaker is the teacher"), &LectureMenu::markTeacher);
    // The order matters: outside a session the directory is not asked at all.
    teacher.enabled = live && m_session.directory().lastClusterHeard().has_value();
    list << teacher;
    if (!AppSettings::speakerDetection())
        list << MenuEntry::info(QStringLiteral("Speaker detection is off in settings"));
    list << MenuEntry::separator();

    // One copy serves both loops below, so the voices and their merge targets agree with each
    // other.
    const std::vector<VoiceProfile> voices = voiceList();
    if (voices.empty())
        list << MenuEntry::info(QStringLiteral("No saved voices in this class"));
    for (const VoiceProfile& profile : voices) {
        const QVariant id = QVariant::fromValue(profile.id);
        QList<MenuEntry> merge;
        for (const VoiceProfile& other : voices) {
            if (other.id == profile.id)
                continue;
            // The order of the pair is the direction: first the voice that is merged away, then
            // the one it goes into, as mergeProfile reads them. Three voices give each submenu two
            // targets, six entries in all; a single voice leaves the list empty, and its submenu
            // is disabled below.
            merge << entry(other.name, &LectureMenu::mergeProfile,
                           QVariant::fromValue(QList<QUuid>{profile.id, other.id}));
        }
        QList<MenuEntry> actions;
        actions << entry(QStringLiteral("Rename…"), &LectureMenu::renameProfile, id)
                << MenuEntry::submenu(QStringLiteral("Merge into"), merge, voices.size() > 1)
                << entry(QStringLiteral("Delete voice"), &LectureMenu::deleteProfile, id);
        list << MenuEntry::submenu(profileTitle(profile), actions);
    }

    const std::vector<UnsavedVoice> unsaved =
        live ? m_session.directory().unsavedVoices() : std::vector<UnsavedVoice>{};
    if (!unsaved.empty()) {
        list << MenuEntry::separator() << MenuEntry::info(QStringLiteral("Heard this session"));
        for (const UnsavedVoice& voice : unsaved) {
            // Whole seconds with the fraction cut off, so 12.9 shows as 12.
            const auto seconds = static_cast<long long>(voice.seconds);
            MenuEntry item =
                entry(QStringLiteral("Save %1 (%2 s) as…").arg(voice.label).arg(seconds),
                      &LectureMenu::saveVoice, voice.clusterID);
            item.indent = 1;
            list << item;
        }
    }
    list << MenuEntry::separator()
         << entry(QStringLiteral("Delete all voice data…"), &LectureMenu::deleteAllVoices);
    return MenuEntry::submenu(QStringLiteral("Speakers"), list);
}

// Refills the kept records, which is why building the menu is not const. Tags from an earlier
// build count into the older list and may now mean another question.
MenuEntry LectureMenu::questionsMenu() {
    m_recentCache = m_session.store().searchDetections(QString(), m_session.currentClass().id, 15);
    QList<MenuEntry> list;
    if (m_recentCache.isEmpty())
        list << MenuEntry::info(QStringLiteral("No questions in this class yet"));
    const QLocale locale;
    QPointer<LectureMenu> self(this);
    for (int i = 0; i < m_recentCache.size(); ++i) {
        const DetectionRecord& record = m_recentCache.at(i);
        MenuEntry item;
        // The title has room for 60 characters of the question; the answer is left whole for the
        // tooltip, along with who asked and the local time.
        item.title = (record.isStudentQuestion ? QStringLiteral("◦ ") : QString()) +
                     firstCharacters(record.question, 60);
        item.tag = i;
        item.toolTip = locale.toString(record.askedAt.toLocalTime(), QLocale::ShortFormat) +
                       QStringLiteral(" · ") + record.askedBy + QLatin1Char('\n') + record.answer;
        // The record itself: another menu built from this one since (the window's, the tray's)
        // may hold another list.
        item.action = [self, record](const MenuEntry&) {
            if (self)
                self->m_session.present(record.question, record.answer, record.askedBy,
                                        record.isStudentQuestion);
        };
        list << item;
    }
    list << MenuEntry::separator()
         << entry(QStringLiteral("Search questions…"), &LectureMenu::searchQuestions);
    return MenuEntry::submenu(QStringLiteral("Recent questions"), list);
}

void LectureMenu::toggleListening() {
    // Returns at once; the start or stop runs from the event loop.
    QPointer<LectureMenu> self(this);
    // The timer is bound to this object, so destroying the menu before the event loop comes round
    // drops the call. The task that toggle returns is not awaited, so nothing here learns when the
    // start or stop is done.
    QTimer::singleShot(0, this, [self] {
        if (self)
            toggle(self->m_session);
    });
}

// Takes a QUuid only; the same id as text is ignored. This method does not test the session's
// state itself: classMenu greys the entry while a class may not be switched.
void LectureMenu::selectClass(const QVariant& data) {
    if (data.metaType() == QMetaType::fromType<QUuid>())
        m_session.selectClass(data.value<QUuid>());
}

void LectureMenu::newClass() {
    const auto name = dialogs.askText(QStringLiteral("New class"),
                                      QStringLiteral("For example “Period 3 History”."), QString(),
                                      QStringLiteral("Create"));
    // The session may have started listening while the dialog was up.
    if (!name || m_session.isLive())
        return;
    // Store errors are caught here because the code runs from a menu choice, and Qt does not
    // support exceptions passing through its event handling.
    try {
        const LectureClass created = m_session.store().create(*name);
        m_session.selectClass(created.id);
    } catch (const std::exception&) {
        // Not reported: the class list simply stays as it was.
    }
}

// Open during a session too. The dialog starts with the present name, and whatever is confirmed
// goes to the session, even if unchanged; only a cancelled dialog stops here.
void LectureMenu::renameClass() {
    const auto name = dialogs.askText(QStringLiteral("Rename class"), QString(),
                                      m_session.currentClass().name, QStringLiteral("Rename"));
    if (name)
        m_session.renameCurrentClass(*name);
}

void LectureMenu::deleteClass() {
    const QString title =
        QStringLiteral("Delete ") + quoted(m_session.currentClass().name) + QStringLiteral("?");
    if (dialogs.confirm(title,
                        QStringLiteral("This deletes the class, its saved voices and its question "
                                       "log. Transcripts in Documents/Lectures stay."),
                        QStringLiteral("Delete class")))
        m_session.deleteCurrentClass();
}

// Two checks guard the change: the value must be a string, and the string must name a known mode.
// Anything else leaves both session and store alone.
void LectureMenu::setStudentMode(const QVariant& data) {
    if (data.metaType() != QMetaType::fromType<QString>())
        return;
    const auto mode = studentQuestionMode(data.toString());
    if (!mode)
        return;
    // The session comes first because the save below writes the class as the session holds it; the
    // other way round, the old mode would be stored.
    m_session.setStudentQuestionMode(*mode);
    try {
        m_session.store().save(m_session.currentClass());
    } catch (const std::exception&) {
        // Not reported: the running session still uses the new mode.
    }
}

void LectureMenu::markTeacher() {
    m_session.markLastSpeakerAsTeacher();
}

namespace {

// An empty optional means the id is not in the list, which callers can thus tell from a voice
// whose name is empty.
std::optional<QString> nameIn(const std::vector<VoiceProfile>& voices, const QUuid& id) {
    for (const VoiceProfile& profile : voices) {
        if (profile.id == id)
            return profile.name;
    }
    return std::nullopt;
}

} // namespace

void LectureMenu::renameProfile(const QVariant& data) {
    if (data.metaType() != QMetaType::fromType<QUuid>())
        return;
    const QUuid id = data.value<QUuid>();
    // The voice may have gone since the menu was built, in which case no dialog opens. The name is
    // also read afresh, so the dialog starts from the current one and not from the menu's title.
    const auto current = nameIn(voiceList(), id);
    if (!current)
        return;
    const auto name = dialogs.askText(QStringLiteral("Rename voice"), QString(), *current,
                                      QStringLiteral("Rename"));
    if (name)
        m_session.renameProfile(id, *name);
}

void LectureMenu::mergeProfile(const QVariant& data) {
    if (data.metaType() != QMetaType::fromType<QList<QUuid>>())
        return;
    const auto ids = data.value<QList<QUuid>>();
    // Exactly two ids are expected, from and into, in the order speakersMenu packs them; the check
    // also keeps the indexing below within the list.
    if (ids.size() != 2)
        return;
    const std::vector<VoiceProfile> voices = voiceList();
    // A voice that cannot be found only changes the wording of the question to “?”; the merge
    // itself works by id.
    const QString from = nameIn(voices, ids[0]).value_or(QStringLiteral("?"));
    const QString into = nameIn(voices, ids[1]).value_or(QStringLiteral("?"));
    if (dialogs.confirm(QStringLiteral("Merge ") + quoted(from) + QStringLiteral(" into ") +
                            quoted(into) + QStringLiteral("?"),
                        QStringLiteral("Use this when one person was saved twice."),
                        QStringLiteral("Merge")))
        m_session.mergeProfile(ids[0], ids[1]);
}

void LectureMenu::deleteProfile(const QVariant& data) {
    if (data.metaType() != QMetaType::fromType<QUuid>())
        return;
    const QUuid id = data.value<QUuid>();
    // The name serves the question alone, so a voice no longer listed is called “this voice”, and
    // the id decides what is deleted.
    const QString name = nameIn(voiceList(), id).value_or(QStringLiteral("this voice"));
    if (dialogs.confirm(QStringLiteral("Delete ") + quoted(name) + QStringLiteral("?"),
                        QStringLiteral("Its voiceprint is removed from this computer."),
                        QStringLiteral("Delete")))
        m_session.deleteProfile(id);
}

// The value is the cluster id of a voice heard in this session, not a profile's QUuid, as the
// voice has no saved profile yet.
void LectureMenu::saveVoice(const QVariant& data) {
    if (data.metaType() != QMetaType::fromType<QString>())
        return;
    const auto name = dialogs.askText(QStringLiteral("Save voice"),
                                      QStringLiteral("Their name, for example “Emrik”."), QString(),
                                      QStringLiteral("Save"));
    if (name)
        m_session.saveVoice(data.toString(), *name);
}

void LectureMenu::deleteAllVoices() {
    if (dialogs.confirm(QStringLiteral("Delete all voice data?"),
                        QStringLiteral("Removes every saved voiceprint (Teacher and students) in "
                                       "all classes from this computer."),
                        QStringLiteral("Delete all")))
        m_session.deleteAllVoiceData();
}

// The tag is a position in the records of the last build: with three of them, 0 to 2 show a
// question, while -1 and 3 do nothing.
void LectureMenu::showRecent(int tag) {
    if (tag < 0 || tag >= m_recentCache.size())
        return;
    const DetectionRecord& record = m_recentCache.at(tag);
    m_session.present(record.question, record.answer, record.askedBy, record.isStudentQuestion);
}

// Three results for “cell” read as 3 result(s) for “cell”; the wording does not change with the
// count.
QString LectureMenu::searchTitle(qsizetype count, const QString& query) {
    return QString::number(count) + QStringLiteral(" result(s) for ") + quoted(query);
}

// Each record becomes a heading line with time, asker and perhaps “dismissed”, then its question
// and answer, in the order given. A blank line stands between records, with none after the last.
QString LectureMenu::searchBody(const QList<DetectionRecord>& results) {
    if (results.isEmpty())
        return QStringLiteral("No matches.");
    const QLocale locale;
    QStringList entries;
    for (const DetectionRecord& record : results) {
        const QDateTime at = record.askedAt.toLocalTime();
        // The medium date (abbreviated month, in the user's language), then the short time.
        QString text = locale.toString(at.date(), QStringLiteral("MMM d, yyyy")) +
                       QStringLiteral(", ") + locale.toString(at.time(), QLocale::ShortFormat);
        text += QStringLiteral(" · ") + record.askedBy;
        if (record.dismissed)
            text += QStringLiteral(" · dismissed");
        text += QStringLiteral("\nQ: ") + record.question + QStringLiteral("\nA: ") + record.answer;
        entries << text;
    }
    return entries.join(QStringLiteral("\n\n"));
}

void LectureMenu::searchQuestions() {
    const LectureClass& current = m_session.currentClass();
    const auto query =
        dialogs.askText(QStringLiteral("Search questions"),
                        QStringLiteral("Search ") + quoted(current.name) + QStringLiteral("."),
                        QString(), QStringLiteral("Search"));
    // Only a cancelled dialog ends the search; this test lets an empty text through to the store.
    if (!query)
        return;
    const QList<DetectionRecord> results =
        m_session.store().searchDetections(*query, current.id, 50);
    dialogs.showText(searchTitle(results.size(), *query), searchBody(results));
}

void LectureMenu::testNotch() {
    // Chosen by position, so a change in the order of the variants changes what this entry shows.
    const auto& sample = NotchSnapshot::variants().at(0);
    m_session.present(sample.question, sample.answer, sample.askedBy, false);
}

void LectureMenu::testNotchLong() {
    // Needs at least three variants, the long answer being the third. The sample's `dimmed` goes
    // in where the other calls pass whether a student asked.
    const auto& sample = NotchSnapshot::variants().at(2);
    m_session.present(sample.question, sample.answer, sample.askedBy, sample.dimmed);
}

// The function comes from the constructor's caller and may be empty, which makes the entry do
// nothing.
void LectureMenu::settingsClicked() {
    if (m_openSettings)
        m_openSettings();
}

// Does nothing until the host sets the function, the default being an empty body; the test also
// covers a host that assigns an empty function, whose call would throw.
void LectureMenu::transcriptClicked() {
    if (openTranscript)
        openTranscript();
}

void LectureMenu::classSettingsClicked() {
    if (openClassSettings)
        openClassSettings();
}

void LectureMenu::openFolder() {
    TranscriptFolder::open(m_session.currentClass());
}

} // namespace quorb::lecture
