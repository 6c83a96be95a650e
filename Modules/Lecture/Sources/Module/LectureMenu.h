#pragma once

#include "Classes/DetectionRecord.h"
#include "LectureMenuSession.h"
#include "MenuEntry.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace quorb::lecture {

// The running lecture in the menu-bar item: the item's look and the lecture entries of its menu
// (listening, the state lines, classes, voices, recent questions, the test island, settings and
// the transcript folder). Everything is built afresh on every call; only the recent questions of
// the last build are kept, for the entries that point into them. Main thread only.
class LectureMenu : public QObject {
    Q_OBJECT
public:
    // The item's look: the tray shows an icon and a tooltip only, so the dimmed look becomes a
    // dimmed icon and the "!" is drawn into it.
    struct Look {
        bool dimmed = false;
        bool alert = false;
        QString label; // the tooltip, read by screen readers

        bool operator==(const Look&) const = default;
    };

    // The dialogs the entries ask with; the real ones unless replaced.
    struct Dialogs {
        std::function<std::optional<QString>(const QString& title, const QString& message,
                                             const QString& initial, const QString& ok)>
            askText;
        std::function<bool(const QString& title, const QString& message,
                           const QString& destructive)>
            confirm;
        std::function<void(const QString& title, const QString& text)> showText;
    };

    LectureMenu(LectureMenuSession& session, std::function<void()> openSettings,
                QObject* parent = nullptr);

    // Set by the host after construction; nothing happens until then.
    std::function<void()> openTranscript = [] {};
    // Why the island cannot show on this desktop, said among the status lines; empty where it
    // can.
    std::function<QString()> islandProblem;
    std::function<void()> openClassSettings = [] {};
    Dialogs dialogs;

    Look look() const;
    // The brand mark in `ink`, dimmed and marked with "!" as `look` says.
    static QIcon icon(const Look& look, const QColor& ink);
    void decorate(QSystemTrayIcon& item) const;

    // The lecture entries, in menu order.
    QList<MenuEntry> items();
    void addItems(QMenu& menu);

    // The records the last build of the recent-questions submenu shows, in menu order.
    const QList<DetectionRecord>& recentCache() const { return m_recentCache; }

    // The entries' actions; each takes what its entry carries.
    void toggleListening();
    void selectClass(const QVariant& data);
    void newClass();
    void renameClass();
    void deleteClass();
    void setStudentMode(const QVariant& data);
    void markTeacher();
    void renameProfile(const QVariant& data);
    void mergeProfile(const QVariant& data);
    void deleteProfile(const QVariant& data);
    void saveVoice(const QVariant& data);
    void deleteAllVoices();
    void showRecent(int tag);
    void searchQuestions();
    void testNotch();
    void testNotchLong();
    void settingsClicked();
    void transcriptClicked();
    void classSettingsClicked();
    void openFolder();

    // The search dialog's title and body for `results` of `query`.
    static QString searchTitle(qsizetype count, const QString& query);
    static QString searchBody(const QList<DetectionRecord>& results);
    // A voice's title in the Speakers submenu.
    static QString profileTitle(const VoiceProfile& profile);

private:
    MenuEntry classMenu(bool enabled);
    MenuEntry speakersMenu();
    MenuEntry questionsMenu();
    std::vector<VoiceProfile> voiceList() const;
    MenuEntry entry(const QString& title, void (LectureMenu::*action)());
    MenuEntry entry(const QString& title, void (LectureMenu::*action)(const QVariant&),
                    const QVariant& data);

    LectureMenuSession& m_session;
    std::function<void()> m_openSettings;
    QList<DetectionRecord> m_recentCache;
};

} // namespace quorb::lecture
