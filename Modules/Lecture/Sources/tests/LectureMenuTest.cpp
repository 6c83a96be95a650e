/*
 * Checks the lecture menu by its description, a tree of entries with titles, states and triggers,
 * and then as a real QMenu, tray icon and tooltip. A fake session holds the state the menu reads
 * and logs the commands it sends, while its class store works on real files in a temporary folder.
 * The fixture replaces the dialogs with canned answers and records their prompts. A typical test
 * sets the session's phase or data, builds the entries or calls an action, and then reads the
 * logs. Entries are built from the state at that moment, so the state has to be set first.
 */
#include "LectureMenu.h"
#include "AppSettings.h"
#include "BrandTheme.h"
#include "Gallery.h"
#include "NotchSnapshot.h"
#include "TestHome.h"
#include "TranscriptFolder.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>

#include "ShownText.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using namespace quorb::lecture;

namespace {

using State = LectureMenuSession::State;

// One call of present(), kept so that tests can check what was shown, in which order and whether
// it was dimmed.
struct Presented {
    QString question, answer, askedBy;
    bool dimmed = false;
};

// The session as the menu sees it, over a real class store in a temporary folder.
class FakeSession : public LectureMenuSession {
public:
    // The store is declared before the current class, so it is ready when the initializer creates
    // "Physics" in it. Each test therefore starts with one class on disk and an empty speaker
    // directory.
    explicit FakeSession(const QString& root)
        : classStore(root)
        , current(classStore.create(QStringLiteral("Physics")))
        , speakers({}, MatchPolicy{}, false, 25, 60, 0.6) {}

    State state() const override { return phase; }
    QString statusDetail() const override { return detail; }
    bool hasWarning() const override { return warning; }
    std::optional<TembrelError> lastError() const override { return error; }
    const LatencyRecorder& latency() const override { return latencies; }
    QString heardLine() const override { return QStringLiteral("Heard: hello"); }
    const LectureClass& currentClass() const override { return current; }
    const SpeakerDirectory& directory() const override { return speakers; }
    ClassStore& store() const override { return classStore; }
    bool detectsSpeakers() const override { return detecting; }
    bool isAsking() const override { return asking; }
    // Changes the copy in memory and leaves the store alone, so a mode found in the store
    // afterwards was saved by the menu.
    void setStudentQuestionMode(StudentQuestionMode mode) override {
        current.settings.studentQuestionMode = mode;
    }
    // Logs the call and finishes without touching the phase. A test that needs a listening session
    // sets the phase itself.
    QCoro::Task<void> start() override {
        calls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<void> stop(bool summary) override {
        // The flag is formatted as a number, so a stop with a summary is logged as "stop 1" and
        // one without as "stop 0".
        calls << QStringLiteral("stop %1").arg(summary);
        co_return;
    }
    void selectClass(const QUuid& id) override {
        calls << QStringLiteral("select");
        // The call is logged even for an unknown id, but the current class changes only when the
        // store finds it.
        if (auto found = classStore.get(id))
            current = *found;
    }
    // The name goes to the log and the class keeps its own, so prompts after a rename in a test
    // still say "Physics".
    void renameCurrentClass(const QString& name) override { calls << "rename " + name; }
    void deleteCurrentClass() override { calls << QStringLiteral("delete class"); }
    void markLastSpeakerAsTeacher() override { calls << QStringLiteral("teacher"); }
    void renameProfile(const QUuid&, const QString& name) override {
        calls << "rename voice " + name;
    }
    void mergeProfile(const QUuid& a, const QUuid& b) override {
        calls << QStringLiteral("merge");
        // The order of the ids is kept, because it decides which voice survives: the first is
        // merged into the second.
        merged = {a, b};
    }
    void deleteProfile(const QUuid&) override { calls << QStringLiteral("delete voice"); }
    void saveVoice(const QString& cluster, const QString& name) override {
        calls << "save " + cluster + " " + name;
    }
    void deleteAllVoiceData() override { calls << QStringLiteral("delete all"); }
    void present(const QString& q, const QString& a, const QString& by, bool dim) override {
        presented.push_back({q, a, by, dim});
    }

    // Mutable because store() is const in the interface but hands out a reference through which
    // classes and questions are written.
    mutable ClassStore classStore;
    LectureClass current;
    SpeakerDirectory speakers;
    State phase = State::idle;
    QString detail;
    bool warning = false;
    std::optional<TembrelError> error;
    LatencyRecorder latencies;
    bool detecting = true;
    bool asking = false;
    QStringList calls;
    QList<QUuid> merged;
    std::vector<Presented> presented;
};

// Voices differ here by id, name and role; the vector and the amount of speech are the same for
// each.
VoiceProfile voice(const QString& name, SpeakerRole role = SpeakerRole::student) {
    return VoiceProfile::make(QUuid::createUuid(), name, role, {1, 0, 0}, 10,
                              QDateTime::currentDateTimeUtc());
}

DetectionRecord record(const QString& question, int minutesAgo, bool student = false) {
    DetectionRecord r;
    r.id = QUuid::createUuid();
    // Counts back from now, so 2 gives a time 120 seconds ago. A negative value gives a time
    // ahead: -1 lands 60 seconds in the future, which makes a record newer than one logged at 0.
    r.askedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    r.askedBy = QStringLiteral("Teacher");
    r.isStudentQuestion = student;
    r.question = question;
    r.answer = QStringLiteral("Because.");
    return r;
}

// Looks at one level only and returns the first entry with exactly this title, or null. The
// pointer leads into the given list, so that list has to outlive it.
const MenuEntry* find(const QList<MenuEntry>& entries, const QString& title) {
    for (const MenuEntry& entry : entries) {
        if (entry.title == title)
            return &entry;
    }
    return nullptr;
}

// For titles whose end varies, such as a speaker's label or a latency figure. The result points
// into the given list, as with find().
const MenuEntry* startingWith(const QList<MenuEntry>& entries, const QString& prefix) {
    for (const MenuEntry& entry : entries) {
        if (entry.title.startsWith(prefix))
            return &entry;
    }
    return nullptr;
}

// Separators become "---", so a single list comparison covers the order, the grouping and the
// texts.
QStringList titles(const QList<MenuEntry>& entries) {
    QStringList list;
    for (const MenuEntry& entry : entries)
        list << (entry.kind == MenuEntry::Kind::separator ? QStringLiteral("---") : entry.title);
    return list;
}

class LectureMenuTest : public ::testing::Test {
protected:
    // The home is reset before the session and the menu are made. The menu holds a reference to
    // the session, so the session comes first here and, by the order of the members, is destroyed
    // last.
    void SetUp() override {
        test::TestHome::reset();
        session = std::make_unique<FakeSession>(dir.path());
        menu = std::make_unique<LectureMenu>(*session, [this] { ++settingsOpened; });
        menu->dialogs.askText = [this](const QString& title, const QString& message,
                                       const QString& initial,
                                       const QString& ok) -> std::optional<QString> {
            // The four parts are joined with "|", so an empty message or initial text shows up as
            // "||" in the expected strings.
            asked << title + "|" + message + "|" + initial + "|" + ok;
            // Runs after the prompt is logged and before the answer is returned, as if the session
            // changed while the user was still typing.
            if (duringDialog)
                duringDialog();
            return answer;
        };
        menu->dialogs.confirm = [this](const QString& title, const QString& message,
                                       const QString& button) {
            asked << title + "|" + message + "|" + button;
            // Decides for the user: true presses the button, false backs out. The prompt is logged
            // either way.
            return confirmAnswer;
        };
        menu->dialogs.showText = [this](const QString& title, const QString& text) {
            shown = {title, text};
        };
    }

    // A copy: the lists are built afresh on every call.
    MenuEntry submenu(const QList<MenuEntry>& items, const QString& prefix) {
        // A missing entry is reported, and an empty one is returned so that the caller can go on
        // without a null pointer.
        const MenuEntry* entry = startingWith(items, prefix);
        EXPECT_NE(entry, nullptr) << prefix.toStdString();
        return entry ? *entry : MenuEntry{};
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeSession> session;
    std::unique_ptr<LectureMenu> menu;
    int settingsOpened = 0;
    QStringList asked;
    // An empty optional means the dialog was cancelled, which is not the same as an empty text
    // being entered.
    std::optional<QString> answer;
    bool confirmAnswer = true;
    std::function<void()> duringDialog;
    std::pair<QString, QString> shown;
};

TEST_F(LectureMenuTest, LookFollowsStateAndWarning) {
    // The name is read from the brand's manifest, so the expected labels hold for whichever brand
    // is in use.
    const QString app = BrandTheme::shared().manifest().appName;
    struct Case {
        State state;
        bool warning;
        bool dimmed;
        bool alert;
        QString word;
    };
    // Only listening and error are drawn undimmed. A warning raises the alert while listening but
    // not while stopping, where the label stays plain "stopping"; an error raises it without a
    // warning.
    const Case cases[] = {
        {State::idle, false, true, false, QStringLiteral("idle")},
        {State::starting, false, true, false, QStringLiteral("starting")},
        {State::listening, false, false, false, QStringLiteral("listening")},
        {State::listening, true, false, true, QStringLiteral("listening, with a problem")},
        {State::stopping, true, true, false, QStringLiteral("stopping")},
        {State::error, false, false, true, QStringLiteral("error")},
    };
    for (const Case& c : cases) {
        session->phase = c.state;
        session->warning = c.warning;
        const LectureMenu::Look look = menu->look();
        EXPECT_EQ(look.dimmed, c.dimmed) << c.word.toStdString();
        EXPECT_EQ(look.alert, c.alert) << c.word.toStdString();
        EXPECT_EQ(look.label, QStringLiteral("quorb, ") + app + " " + c.word);
    }
    // The dimmed and marked looks draw different icons.
    const QImage plain = LectureMenu::icon({false, false, {}}, Qt::white).pixmap(32).toImage();
    const QImage dimmed = LectureMenu::icon({true, false, {}}, Qt::white).pixmap(32).toImage();
    const QImage marked = LectureMenu::icon({false, true, {}}, Qt::white).pixmap(32).toImage();
    EXPECT_NE(plain, dimmed);
    EXPECT_NE(plain, marked);
}

TEST_F(LectureMenuTest, TheTrayTooltipShowsTheBrandNameAsWritten) {
    QTemporaryDir brand;
    QFile manifest(brand.path() + QStringLiteral("/brand.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"appName": "Tom & Jerry"})");
    // Closed before the theme is built, so that the text is on disk when it is read.
    manifest.close();
    // The shared theme is one object for the whole process and is replaced in place through this
    // reference, so a copy is kept to put back. The check in between uses EXPECT, which does not
    // return early and so cannot skip the restore.
    BrandTheme& shared = BrandTheme::shared();
    const BrandTheme saved = shared;
    shared = BrandTheme(brand.path(), nullptr, [] { return true; });

    QSystemTrayIcon item;
    menu->decorate(item);
    // A tooltip may be read as rich text, where "&" has a meaning of its own. The comparison is
    // therefore made on the text as the user would see it.
    EXPECT_EQ(test::shownRichOrPlain(item.toolTip()), QStringLiteral("quorb, Tom & Jerry idle"));
    shared = saved;
}

TEST_F(LectureMenuTest, EnabledItemsFollowTheState) {
    struct Case {
        State state;
        QString listen;
        bool listenOn;
        bool classChanges; // class items, New class…, Delete
    };
    // While starting or stopping, the first entry reads "Listen" but is disabled, so a second
    // start cannot be asked for midway. Changing classes is allowed only in the idle and error
    // states, when no session is running.
    const Case cases[] = {
        {State::idle, QStringLiteral("Listen — Physics"), true, true},
        {State::starting, QStringLiteral("Listen — Physics"), false, false},
        {State::listening, QStringLiteral("Stop"), true, false},
        {State::stopping, QStringLiteral("Listen — Physics"), false, false},
        {State::error, QStringLiteral("Listen — Physics"), true, true},
    };
    for (const Case& c : cases) {
        session->phase = c.state;
        const QList<MenuEntry> items = menu->items();
        ASSERT_FALSE(items.isEmpty());
        EXPECT_EQ(items[0].title, c.listen);
        EXPECT_EQ(items[0].enabled, c.listenOn);
        // The shortcut stays on the entry in every state, whether it reads "Listen" or "Stop".
        EXPECT_EQ(items[0].shortcut, QKeySequence(Qt::CTRL | Qt::Key_L));
        const MenuEntry classes = submenu(items, QStringLiteral("Class: Physics"));
        EXPECT_EQ(find(classes.items, QStringLiteral("Physics"))->enabled, c.classChanges);
        EXPECT_TRUE(find(classes.items, QStringLiteral("Physics"))->checked);
        EXPECT_EQ(find(classes.items, QStringLiteral("New class…"))->enabled, c.classChanges);
        EXPECT_EQ(find(classes.items, QStringLiteral("Delete “Physics”…"))->enabled,
                  c.classChanges);
        // These neither switch nor delete the class, so they stay enabled during a session as
        // well.
        for (const QString& always :
             {QStringLiteral("Rename “Physics”…"),
              QStringLiteral("Class settings, times and notes…"), QStringLiteral("Skip"),
              QStringLiteral("Show Dimmed"), QStringLiteral("Show")})
            EXPECT_TRUE(find(classes.items, always)->enabled) << always.toStdString();
    }
    // The menu's order, with nothing to report.
    session->phase = State::idle;
    EXPECT_EQ(
        titles(menu->items()),
        (QStringList{"Listen — Physics", "Show transcript", "---", "Class: Physics", "Speakers",
                     "Recent questions", "Test notch", "Test notch with a long answer", "---",
                     "Lecture settings…", "Open transcript folder"}));
}

TEST_F(LectureMenuTest, InfoLinesAndTheirCuts) {
    session->phase = State::listening;
    // Five characters over the limit: the line is cut to 90, with no ellipsis added.
    session->detail = QString(95, QLatin1Char('x'));
    session->asking = true;
    // With a single sample the median is that sample, hence "2.0 s" below.
    session->latencies.record(QStringLiteral("answer"), 2.0);
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::engine, QStringLiteral("codex"));
    QList<MenuEntry> items = menu->items();
    // The info lines stand between the first entry and "Show transcript": detail, heard line,
    // asking, latency. All four are present here, so they take the indexes 1 to 4.
    EXPECT_EQ(items[1].title, QString(90, QLatin1Char('x')));
    EXPECT_EQ(items[1].kind, MenuEntry::Kind::info);
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[2].title, QStringLiteral("Heard: hello"));
    EXPECT_EQ(items[3].title, QStringLiteral("Asking Codex…"));
    EXPECT_TRUE(items[4].title.startsWith(QStringLiteral("Answer latency: 2.0 s median")));
    EXPECT_EQ(find(items, QStringLiteral("Show transcript"))->shortcut,
              QKeySequence(Qt::CTRL | Qt::Key_T));
    // No microphone settings entry on Linux, whatever the last error.
    session->error = TembrelError::micDenied();
    EXPECT_EQ(startingWith(menu->items(), QStringLiteral("Open microphone")), nullptr);

    // Questions: the first 60 characters, a student's marked.
    const QString longQuestion = QString(70, QLatin1Char('q'));
    // The older question is logged first and listed second, since the list runs from newest to
    // oldest. The mark "◦ " comes on top of the 60 characters and is not counted in them.
    session->classStore.appendDetection(record(longQuestion, 2, true), session->current.id);
    // The "&" stays single in the entry's title. It is doubled only when the entries are turned
    // into Qt actions.
    session->classStore.appendDetection(record(QStringLiteral("Why & how?"), 1),
                                        session->current.id);
    const MenuEntry recent = submenu(menu->items(), QStringLiteral("Recent questions"));
    EXPECT_EQ(titles(recent.items), (QStringList{"Why & how?", "◦ " + QString(60, QLatin1Char('q')),
                                                 "---", "Search questions…"}));
    // The tooltip begins with a time that differs from run to run, so only the part after it is
    // compared.
    EXPECT_TRUE(recent.items[0].toolTip.contains(QStringLiteral(" · Teacher\nBecause.")));
}

TEST_F(LectureMenuTest, SpeakersSubmenu) {
    // The fake session still says that it detects speakers. While idle, the line expected below
    // follows this setting instead.
    AppSettings::lectureDefaults()->setValue(AppSettings::Keys::speakerDetection, false);
    const MenuEntry empty = submenu(menu->items(), QStringLiteral("Speakers"));
    EXPECT_EQ(
        titles(empty.items),
        (QStringList{"Last speaker is the teacher", "Speaker detection is off in settings", "---",
                     "No saved voices in this class", "---", "Delete all voice data…"}));
    EXPECT_FALSE(empty.items[0].enabled);

    // Saved voices of the class while not live; the teacher suffix only for a renamed teacher.
    const VoiceProfile named = voice(QStringLiteral("Dr Vale"), SpeakerRole::teacher);
    session->classStore.saveProfiles({named}, session->current.id);
    QList<MenuEntry> items = submenu(menu->items(), QStringLiteral("Speakers")).items;
    const MenuEntry* only = find(items, QStringLiteral("Dr Vale (Teacher)"));
    ASSERT_NE(only, nullptr);
    // With one saved voice there is nothing to merge it with, so the entry is shown but disabled
    // and has no children.
    EXPECT_FALSE(find(only->items, QStringLiteral("Merge into"))->enabled);
    EXPECT_TRUE(find(only->items, QStringLiteral("Merge into"))->items.isEmpty());
    // A teacher still named "Teacher" gets no suffix, which would otherwise read "Teacher
    // (Teacher)".
    EXPECT_EQ(LectureMenu::profileTitle(voice(QStringLiteral("Teacher"), SpeakerRole::teacher)),
              QStringLiteral("Teacher"));
    EXPECT_EQ(LectureMenu::profileTitle(voice(QStringLiteral("Emrik"))), QStringLiteral("Emrik"));

    // Two voices: merging names both and passes both ids, the kept one second.
    const VoiceProfile emrik = voice(QStringLiteral("Emrik"));
    session->classStore.saveProfiles({named, emrik}, session->current.id);
    items = submenu(menu->items(), QStringLiteral("Speakers")).items;
    const MenuEntry& merge =
        *find(find(items, QStringLiteral("Emrik"))->items, QStringLiteral("Merge into"));
    EXPECT_TRUE(merge.enabled);
    // One target, "Dr Vale": a voice is not offered to itself, and saving that voice a second time
    // has not doubled it.
    ASSERT_EQ(merge.items.size(), 1);
    merge.items[0].trigger();
    EXPECT_EQ(asked.last(), QStringLiteral("Merge “Emrik” into “Dr Vale”?|Use this when one "
                                           "person was saved twice.|Merge"));
    EXPECT_EQ(session->merged, (QList<QUuid>{emrik.id, named.id}));
    // A voice gone since the menu was built.
    menu->mergeProfile(QVariant::fromValue(QList<QUuid>{QUuid::createUuid(), named.id}));
    // The action still asks, with "?" in place of the name it cannot find. Deleting falls back to
    // "this voice" in the same way.
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("Merge “?” into “Dr Vale”?")));
    menu->deleteProfile(QVariant::fromValue(QUuid::createUuid()));
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("Delete “this voice”?")));
    const qsizetype before = asked.size();
    // Renaming needs the present name, so an unknown voice, or a value that is no id at all, ends
    // before the dialog opens. The number of prompts stays the same.
    menu->renameProfile(QVariant::fromValue(QUuid::createUuid()));
    menu->renameProfile(QVariant(QStringLiteral("not an id")));
    EXPECT_EQ(asked.size(), before);

    // While live: the directory's voices, and the voices heard this session, whole seconds.
    session->phase = State::listening;
    DiarizedSpan span;
    span.start = 0;
    // The part of a second is dropped, not rounded: 12.9 is shown as 12 s, not 13.
    span.end = 12.9;
    span.clusterID = QStringLiteral("c1");
    span.embedding = std::vector<float>{0, 1, 0};
    session->speakers.observe(span, QDateTime::currentDateTimeUtc());
    items = submenu(menu->items(), QStringLiteral("Speakers")).items;
    EXPECT_TRUE(items[0].enabled);
    // The store still holds two voices. A live menu asks the session's directory instead, and that
    // has no saved profiles here.
    EXPECT_NE(find(items, QStringLiteral("No saved voices in this class")), nullptr);
    const MenuEntry* save = startingWith(items, QStringLiteral("Save "));
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->title.endsWith(QStringLiteral(" (12 s) as…"))) << save->title.toStdString();
    EXPECT_EQ(save->indent, 1);
    answer = QStringLiteral("Ada");
    save->trigger();
    // The entry passes on the cluster id of the span, "c1", and not the label shown in its title.
    EXPECT_EQ(session->calls.last(), QStringLiteral("save c1 Ada"));
}

TEST_F(LectureMenuTest, RecentQuestionsIndexTheLastBuild) {
    session->classStore.appendDetection(record(QStringLiteral("First?"), 2), session->current.id);
    session->classStore.appendDetection(record(QStringLiteral("Second?"), 1, true),
                                        session->current.id);
    // Building the entries fills the cache, newest first: "Second?" at 0 and "First?" at 1.
    menu->items();
    ASSERT_EQ(menu->recentCache().size(), 2);
    // A question logged after the build does not move the entries of that build.
    session->classStore.appendDetection(record(QStringLiteral("Third?"), 0), session->current.id);
    // "Third?" is newer than both, but it was logged after the build, so index 0 still means
    // "Second?".
    menu->showRecent(0);
    menu->showRecent(1);
    menu->showRecent(2); // stale
    // An index outside the cache, on either side, shows nothing, so the count below stays at two.
    menu->showRecent(-1);
    ASSERT_EQ(session->presented.size(), 2u);
    EXPECT_EQ(session->presented[0].question, QStringLiteral("Second?"));
    // A student's question is shown dimmed, the teacher's is not.
    EXPECT_TRUE(session->presented[0].dimmed);
    EXPECT_EQ(session->presented[1].question, QStringLiteral("First?"));
    EXPECT_FALSE(session->presented[1].dimmed);

    // Two menus built from this one (the window's, then the tray's) with a question logged
    // between: an entry of each shows the question it names.
    const MenuEntry windows = submenu(menu->items(), QStringLiteral("Recent questions"));
    // A minute ahead of now, so it sorts before "Third?", which was logged at the present time.
    session->classStore.appendDetection(record(QStringLiteral("Fourth?"), -1), session->current.id);
    const MenuEntry trays = submenu(menu->items(), QStringLiteral("Recent questions"));
    // Triggered after the second build, when the cache already begins with "Fourth?". The entry
    // can still show "Third?" only because it does not look itself up by position in the newest
    // cache.
    windows.items[0].trigger();
    trays.items[0].trigger();
    ASSERT_EQ(session->presented.size(), 4u);
    EXPECT_EQ(session->presented[2].question, QStringLiteral("Third?"));
    EXPECT_EQ(session->presented[3].question, QStringLiteral("Fourth?"));

    // A class without questions.
    session->current = session->classStore.create(QStringLiteral("Art"));
    // The placeholder is followed by the search entry, which stays available. Building for this
    // class also empties the cache, so no question of the earlier class can be shown from it.
    const MenuEntry recent = submenu(menu->items(), QStringLiteral("Recent questions"));
    EXPECT_EQ(titles(recent.items),
              (QStringList{"No questions in this class yet", "---", "Search questions…"}));
    EXPECT_TRUE(menu->recentCache().isEmpty());
}

TEST_F(LectureMenuTest, SearchShowsCountAndEntries) {
    answer = QStringLiteral("nothing here");
    menu->searchQuestions();
    // The prompt names the class being searched, and its text field starts out empty.
    EXPECT_EQ(asked.last(), QStringLiteral("Search questions|Search “Physics”.||Search"));
    EXPECT_EQ(shown.first, QStringLiteral("0 result(s) for “nothing here”"));
    EXPECT_EQ(shown.second, QStringLiteral("No matches."));

    DetectionRecord dismissed = record(QStringLiteral("What is mass?"), 5);
    // Dismissing a question does not remove it from the search; its entry is marked "dismissed"
    // instead.
    dismissed.dismissed = true;
    session->classStore.appendDetection(dismissed, session->current.id);
    session->classStore.appendDetection(record(QStringLiteral("Mass or weight?"), 1),
                                        session->current.id);
    answer = QStringLiteral("mass");
    menu->searchQuestions();
    // Case does not matter: "mass" finds both "What is mass?" and "Mass or weight?".
    EXPECT_EQ(shown.first, QStringLiteral("2 result(s) for “mass”"));
    // A blank line separates the results, and the newer one comes first. Each begins with a time,
    // so only the ends are compared.
    const QStringList entries = shown.second.split(QStringLiteral("\n\n"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral(" · Teacher\nQ: Mass or weight?\nA: Because.")));
    EXPECT_TRUE(entries[1].endsWith(
        QStringLiteral(" · Teacher · dismissed\nQ: What is mass?\nA: Because.")));

    // A cancelled search shows nothing.
    shown = {};
    // An empty optional stands for Cancel. The earlier result was cleared first, so any text found
    // afterwards would come from this call.
    answer.reset();
    menu->searchQuestions();
    EXPECT_TRUE(shown.first.isEmpty());
}

TEST_F(LectureMenuTest, NewClassChecksTheStateAfterTheDialog) {
    answer = QStringLiteral("Period 3 History");
    // The session is idle when the dialog opens and starting by the time it closes. Checking the
    // state only beforehand would let the class change under a running session.
    duringDialog = [this] { session->phase = State::starting; };
    menu->newClass();
    // The one class is "Physics", made by the fake session; the typed name was dropped.
    EXPECT_EQ(session->classStore.list().size(), 1);
    EXPECT_FALSE(session->calls.contains(QStringLiteral("select")));

    session->phase = State::error;
    // Left in place, the hook would set the phase back to starting during the next dialog and
    // block it again.
    duringDialog = {};
    menu->newClass();
    EXPECT_EQ(asked.last(), QStringLiteral("New class|For example “Period 3 History”.||Create"));
    // The new class is also selected: the fake session's selectClass() is what makes it the
    // current one.
    EXPECT_EQ(session->current.name, QStringLiteral("Period 3 History"));
    EXPECT_EQ(session->classStore.list().size(), 2);

    // A cancelled dialog changes nothing.
    answer.reset();
    menu->newClass();
    EXPECT_EQ(session->classStore.list().size(), 2);
}

TEST_F(LectureMenuTest, ClassActions) {
    // The mode is applied and saved; a wrong value does nothing.
    menu->setStudentMode(QStringLiteral("skip"));
    EXPECT_EQ(session->current.settings.studentQuestionMode, StudentQuestionMode::skip);
    EXPECT_EQ(session->classStore.get(session->current.id)->settings.studentQuestionMode,
              StudentQuestionMode::skip);
    // Mode names are matched with their case, so "Skip" is not a mode. Neither is the text of an
    // id on the next line.
    menu->setStudentMode(QStringLiteral("Skip"));
    menu->setStudentMode(QVariant::fromValue(QUuid::createUuid()));
    EXPECT_EQ(session->current.settings.studentQuestionMode, StudentQuestionMode::skip);

    answer = QStringLiteral("Physics II");
    menu->renameClass();
    EXPECT_EQ(asked.last(), QStringLiteral("Rename class||Physics|Rename"));
    EXPECT_EQ(session->calls.last(), QStringLiteral("rename Physics II"));

    confirmAnswer = false;
    menu->deleteClass();
    EXPECT_EQ(asked.last(), QStringLiteral("Delete “Physics”?|This deletes the class, its saved "
                                           "voices and its question log. Transcripts in "
                                           "Documents/Lectures stay.|Delete class"));
    // The last call is still the rename, so refusing the dialog sent nothing to the session.
    EXPECT_NE(session->calls.last(), QStringLiteral("delete class"));
    confirmAnswer = true;
    menu->deleteClass();
    EXPECT_EQ(session->calls.last(), QStringLiteral("delete class"));

    // Text that is no id is dropped before it reaches the session, so not even the call is logged.
    menu->selectClass(QStringLiteral("not an id"));
    EXPECT_NE(session->calls.last(), QStringLiteral("select"));

    // The test island shows the first and the third sample.
    menu->testNotch();
    menu->testNotchLong();
    ASSERT_EQ(session->presented.size(), 2u);
    // The expected values come from the samples themselves, so rewording a sample does not break
    // the test.
    EXPECT_EQ(session->presented[0].question, NotchSnapshot::variants().at(0).question);
    EXPECT_FALSE(session->presented[0].dimmed);
    EXPECT_EQ(session->presented[1].answer, NotchSnapshot::variants().at(2).answer);
    EXPECT_EQ(session->presented[1].dimmed, NotchSnapshot::variants().at(2).dimmed);
}

TEST_F(LectureMenuTest, ListeningEntryStartsOrStopsFromTheEventLoop) {
    // The start is put off to the event loop and does not run inside the menu action. The log is
    // therefore empty until events are processed.
    menu->toggleListening();
    EXPECT_TRUE(session->calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(session->calls, QStringList{QStringLiteral("start")});
    // The fake's start() leaves the phase idle. Without this line the second toggle would start
    // again instead of stopping.
    session->phase = State::listening;
    menu->toggleListening();
    QCoreApplication::processEvents();
    // The 1 means that stopping from the menu asks for a summary.
    EXPECT_EQ(session->calls.last(), QStringLiteral("stop 1"));
}

TEST_F(LectureMenuTest, TheQMenuCarriesTheDescription) {
    // A single "&" in a Qt action's text marks the shortcut letter and is not drawn. The name has
    // to come out as "R&&D" for the user to read "R&D".
    session->current = session->classStore.create(QStringLiteral("R&D"));
    int transcripts = 0;
    menu->openTranscript = [&] { ++transcripts; };
    QMenu qmenu;
    menu->addItems(qmenu);
    const QList<QAction*> actions = qmenu.actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Listen — R&&D"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // With an idle session there are no info lines, so the positions are fixed: 0 listen, 1
    // transcript, 2 separator, 3 class.
    QAction* transcript = actions[1];
    EXPECT_EQ(transcript->text(), QStringLiteral("Show transcript"));
    transcript->trigger();
    EXPECT_EQ(transcripts, 1);
    QAction* classes = actions[3];
    ASSERT_NE(classes->menu(), nullptr);
    EXPECT_EQ(classes->text(), QStringLiteral("Class: R&&D"));
    const QList<QAction*> classItems = classes->menu()->actions();
    // Compared trimmed, so spaces put in front to indent an entry do not matter.
    const auto skip = std::find_if(classItems.begin(), classItems.end(),
                                   [](QAction* a) { return a->text().trimmed() == "Skip"; });
    ASSERT_NE(skip, classItems.end());
    // The action carries the mode's key as its data, apart from the title. It is the same
    // lower-case string that setStudentMode() accepts.
    EXPECT_EQ((*skip)->data().toString(), QStringLiteral("skip"));
    (*skip)->trigger();
    EXPECT_EQ(session->current.settings.studentQuestionMode, StudentQuestionMode::skip);
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Open transcript folder"));
    // The last entry opens the folder, so the one before it is "Lecture settings…", which calls
    // the function given to the menu's constructor.
    actions[actions.size() - 2]->trigger();
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(LectureMenuTest, MenuPictures) {
    session->phase = State::listening;
    session->detail = QStringLiteral("Listening to the built-in microphone");
    session->asking = true;
    session->latencies.record(QStringLiteral("answer"), 2.4);
    // Creating a class does not select it. "Physics" stays current, and the class submenu gets a
    // second name to draw.
    session->classStore.create(QStringLiteral("Chemistry"));
    session->classStore.appendDetection(record(QStringLiteral("What is a photon?"), 3),
                                        session->current.id);
    session->classStore.appendDetection(
        record(QStringLiteral("Can light bend around corners?"), 1, true), session->current.id);
    DiarizedSpan span{0, 12.9, QStringLiteral("c1"), std::vector<float>{0, 1, 0}, std::nullopt};
    // Replaces the empty directory with one that knows two voices. The span is observed
    // afterwards, because this assignment would discard anything heard before it.
    session->speakers = SpeakerDirectory(
        {voice(QStringLiteral("Dr Vale"), SpeakerRole::teacher), voice(QStringLiteral("Emrik"))},
        MatchPolicy{}, false, 25, 60, 0.6);
    session->speakers.observe(span, QDateTime::currentDateTimeUtc());

    QMenu qmenu;
    // Entries of the kind that surround the lecture part in the application, so that the picture
    // shows the whole menu.
    qmenu.addAction(QStringLiteral("Show quorb"));
    qmenu.addSeparator();
    menu->addItems(qmenu);
    qmenu.addSeparator();
    qmenu.addAction(QStringLiteral("Quit quorb"));
    // popup() returns at once, whereas exec() would wait for a user. The menu has to be laid out
    // before it is grabbed.
    qmenu.popup(QPoint(0, 0));
    const QImage picture = qmenu.grab().toImage();
    EXPECT_GT(picture.height(), 300);
    test::saveToGallery(picture, QStringLiteral("lecture-menu"));
    int n = 0;
    for (QAction* action : qmenu.actions()) {
        if (QMenu* sub = action->menu()) {
            // Each submenu is opened by itself, because it is not part of the parent's picture. It
            // is hidden again before the next one opens.
            sub->popup(QPoint(0, 0));
            test::saveToGallery(sub->grab().toImage(),
                                QStringLiteral("lecture-menu-sub%1").arg(++n));
            sub->hide();
        }
    }
    qmenu.hide();
    // The class, speaker and question entries are the ones with submenus.
    EXPECT_EQ(n, 3);
}

TEST_F(LectureMenuTest, RebuildingTheMenuKeepsNoOldSubmenus) {
    QMenu qmenu;
    // Three builds of three submenus would leave nine if the old ones were kept; the count at the
    // end must be 3.
    for (int build = 0; build < 3; ++build) {
        qmenu.clear();
        menu->addItems(qmenu);
        // Objects released with deleteLater() are destroyed only when this event is delivered. No
        // event loop runs here, so it is sent by hand after each build.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(qmenu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 3);
}

// Records the folders the desktop is asked to open.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot: the desktop service is given the method's name as a string and finds it
    // through Qt's meta-object system.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(LectureMenuTest, TheFolderEntryOpensTheClassFolder) {
    FolderCatcher catcher;
    // The handler holds for the whole process and points to a local object. It is removed before
    // the first ASSERT, which could return early and leave it pointing to a destroyed catcher.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // The slash and the colon test the folder's name. Used as it is, the slash would split it into
    // two nested folders.
    session->current = session->classStore.create(QStringLiteral("Bio/Chem: lab"));
    menu->openFolder();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.opened.size(), 1);
    const QString folder = catcher.opened[0].toLocalFile();
    EXPECT_EQ(folder, TranscriptFolder::path(session->current));
    // The parent must be the transcripts folder itself, which shows that the name became one
    // single folder.
    EXPECT_EQ(QFileInfo(folder).dir().absolutePath(),
              QDir(TranscriptFolder::path()).absolutePath());
    // The class was only just created and has no transcript, so the folder must be made by opening
    // it.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace

#include "LectureMenuTest.moc"
