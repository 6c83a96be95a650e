// Lecture's windows and dialogs open inside the work area of the main window's screen, title bar
// included, also where that screen is smaller than the windows' own sizes and is not the primary.
#include "ClassDraft.h"
#include "ClassSettingsView.h"
#include "ClassSettingsWindowController.h"
#include "Classes/ClassStore.h"
#include "Dialogs.h"
#include "KeptInside.h"
#include "LectureSettingsWindow.h"
#include "OnScreens.h"
#include "TranscriptFeed.h"
#include "TranscriptWindowController.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace quorb;
using namespace quorb::lecture;

namespace {

const char* const screensVariable = "QUORB_TEST_SCREENS";

// Runs `test` of this program again in a child process whose screens are a primary one of
// 1366 by 768 and, to its right, one of 640 by 480. The child's output when it failed.
std::optional<QString> failsOnTwoScreens(const QString& test) {
    return test::failsOnScreens(test, {QRect(0, 0, 1366, 768), QRect(1366, 0, 640, 480)},
                                QString::fromLatin1(screensVariable));
}

// The frame of the modal dialog that `ask` shows, which is then cancelled.
QRect dialogFrame(const std::function<void()>& ask) {
    QRect frame;
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, &frame] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        frame = modal->frameGeometry();
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        }
    });
    poll->start();
    ask();
    return frame;
}

} // namespace

TEST(LectureWindows, OpenInsideTheWorkAreaOfTheMainWindowsScreen) {
    if (qEnvironmentVariableIsEmpty(screensVariable)) {
        const auto failure = failsOnTwoScreens(
            QStringLiteral("LectureWindows.OpenInsideTheWorkAreaOfTheMainWindowsScreen"));
        EXPECT_FALSE(failure) << failure.value_or(QString()).toStdString();
        return;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QTemporaryDir data;
    ClassStore store(data.path());
    const LectureClass biology = store.create(QStringLiteral("Biology"));

    for (QScreen* screen : screens) {
        SCOPED_TRACE(screen->name().toStdString());
        const QRect room = screen->availableGeometry();
        QWidget main;
        main.setScreen(screen);
        main.setGeometry(QRect(room.topLeft() + QPoint(40, 40), QSize(500, 380)));
        main.show();
        setMainWindow(&main);

        // Each window is made afresh, so none remembers an earlier place.
        TranscriptFeed feed;
        TranscriptWindowController transcript(feed, {});
        transcript.present();
        ClassSettingsWindowController classes(store, [] {});
        classes.present(biology.id);
        LectureSettingsWindow settings;
        settings.present();
        const QRect alert = dialogFrame([] {
            Dialogs::confirm(QStringLiteral("Delete all voice data?"),
                             QStringLiteral("Removes every saved voiceprint (Teacher and "
                                            "students) in all classes from this computer."),
                             QStringLiteral("Delete all"));
        });
        QCoreApplication::processEvents();

        const struct {
            const char* what;
            QRect frame;
        } windows[] = {{"transcript", transcript.frameGeometry()},
                       {"class settings", classes.window().frameGeometry()},
                       {"Lecture settings", settings.frameGeometry()},
                       {"dialog", alert}};
        for (const auto& window : windows) {
            EXPECT_TRUE(room.contains(window.frame))
                << window.what << " at " << window.frame.x() << "," << window.frame.y() << " "
                << window.frame.width() << "x" << window.frame.height();
        }
        setMainWindow(nullptr);
    }
}
