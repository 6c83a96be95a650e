#include "AppStyle.h"
#include "AsyncTest.h"
#include "ClassDraft.h"
#include "ClassSettingsView.h"
#include "ClassSettingsWindowController.h"
#include "Classes/ClassStore.h"
#include "DeskListSource.h"
#include "DeskView.h"
#include "Dialogs.h"
#include "FakeLecture.h"
#include "Gallery.h"
#include "Install.h"
#include "KeptInside.h"
#include "LectureSettingsWindow.h"
#include "MenuBar.h"
#include "MessageRow.h"
#include "MessagesModel.h"
#include "MessagesView.h"
#include "MockSession.h"
#include "OnScreens.h"
#include "QuorbApplication.h"
#include "RootView.h"
#include "SettingsView.h"
#include "ShellView.h"
#include "SignInView.h"
#include "TempInstall.h"
#include "TestHome.h"
#include "TranscriptFeed.h"
#include "TranscriptWindowController.h"
#include "WindowedList.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::FakeLecture;
using quorb::test::spinUntil;

namespace {

// The application on the offline session, its main window holding the root view as main()
// builds it.
struct LookFixture {
    std::unique_ptr<QuorbApplication> app;
    RootView* root = nullptr;

    // `apps`: the offline account's; `realLecture`: Lecture's own controller, whose screen the
    // shell then shows, in place of a fake one.
    explicit LookFixture(const QSet<QString>& apps = {QStringLiteral("desk")},
                         bool realLecture = false) {
        test::TestHome::reset();
        QuorbApplication::Parts parts;
        parts.session = std::make_unique<MockSession>(apps);
        if (!realLecture)
            parts.lecture = std::make_unique<FakeLecture>();
        parts.terminate = [] {};
        parts.install = test::tempInstall;
        app = std::make_unique<QuorbApplication>(std::move(parts));
        root = new RootView(app->model(), app->menuBar(), Theme::standard());
        root->modules = app->modules();
        app->setMainContent(root);
        app->setSettingsContent(new SettingsView(app->model(), app->menuBar(), Theme::standard()));
    }
};

double darkShare(const QImage& image) {
    qsizetype dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 70;
    return image.isNull() ? 0 : double(dark) / (qsizetype(image.width()) * image.height());
}

int brightest(const QImage& image, const QRect& area) {
    int most = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            most = std::max(most, qGray(image.pixel(x, y)));
    return most;
}

// Checks every visible top-level window and popup not checked before: drawn by the
// application's style, dark behind light text in its palette, and mostly dark on screen.
class Walk {
public:
    // `dark`: the share of the picture at least that dark; less for a popup whose few rows
    // include the highlighted one.
    void check(const QString& moment, double dark = 0.55) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || m_seen.contains(widget))
                continue;
            m_seen.insert(widget);
            const QString what = moment + QLatin1Char(' ') +
                                 QString::fromLatin1(widget->metaObject()->className()) +
                                 QLatin1Char(' ') + widget->windowTitle();
            SCOPED_TRACE(what.toStdString());
            names.append(what);
            EXPECT_EQ(widget->style(), QApplication::style());
            const QPalette palette = widget->palette();
            EXPECT_LT(palette.color(widget->backgroundRole()).lightness(), 60);
            EXPECT_GT(palette.color(widget->foregroundRole()).lightness(), 150);
            for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                EXPECT_GT(palette.color(role).lightness(), 150) << role;
            const QImage picture = widget->grab().toImage();
            EXPECT_GT(darkShare(picture), dark);
            test::saveToGallery(picture, QStringLiteral("look-%1").arg(m_seen.size()));
        }
    }

    QStringList names;

private:
    QSet<QWidget*> m_seen;
};

// Opens `menu` at the top left of the screen, checks what is new on screen, closes it.
void popUp(Walk& walk, QMenu* menu, const QString& moment) {
    ASSERT_TRUE(menu) << moment.toStdString();
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << moment.toStdString();
    walk.check(moment);
    menu->close();
}

// What of `window` is drawn outside it, scrolled content aside: one line per widget.
QStringList cutOff(const QWidget& window) {
    QStringList cut;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->isWindow())
            continue;
        bool scrolls = false;
        for (const QWidget* above = widget->parentWidget(); above && above != &window;
             above = above->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(above->parentWidget());
            scrolls = scrolls || (area && area->viewport() == above);
        }
        const QRect at(widget->mapTo(&window, QPoint()), widget->size());
        if (!scrolls && !window.rect().contains(at)) {
            cut << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                       .arg(QString::fromLatin1(widget->metaObject()->className()),
                            widget->accessibleName())
                       .arg(at.x())
                       .arg(at.y())
                       .arg(at.width())
                       .arg(at.height());
        }
    }
    return cut;
}

// `window` at its least size fits the smallest screen with the largest frame, and lies inside
// its screen's work area.
void expectFitsTheSmallestScreen(const QWidget& window, const QString& what) {
    SCOPED_TRACE(what.toStdString());
    QSize least = leastSize(window);
    if (const QLayout* layout = window.layout(); layout && layout->hasHeightForWidth())
        least.setHeight(std::max(least.height(), layout->totalHeightForWidth(least.width())));
    const QSize framed = least + largestFrame;
    EXPECT_LE(framed.width(), smallestScreen.width()) << least.width();
    EXPECT_LE(framed.height(), smallestScreen.height()) << least.height();
    const QRect room = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(room.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(cutOff(window), QStringList());
}

} // namespace

// Every window, menu, tooltip, dialog and popup the application makes takes the one dark look:
// none keeps Qt's light defaults or the desktop's yellow tooltips.
TEST(AppLook, EveryWindowMenuTooltipDialogAndPopupIsDark) {
    LookFixture f;
    Walk walk;
    ASSERT_TRUE(qobject_cast<AppStyle*>(QApplication::style()));
    f.app->showMain();
    walk.check(QStringLiteral("signed out"));
    // A hidden menu (Lecture while signed out) cannot be opened.
    for (QAction* action : f.app->mainWindow()->menuBar()->actions())
        if (action->isVisible())
            popUp(walk, action->menu(), QStringLiteral("window menu ") + action->text());
    popUp(walk, f.app->menuBar().menu(), QStringLiteral("tray menu"));

    f.app->model().load();
    ASSERT_TRUE(spinUntil([&] { return f.root->shell() != nullptr; }));
    ShellView* shell = f.root->shell();
    auto* desk = qobject_cast<desk::DeskView*>(shell->detail());
    ASSERT_TRUE(desk);
    ASSERT_TRUE(spinUntil([&] { return !desk->source().shown().isEmpty(); }));
    popUp(walk, desk->modelPicker()->menu(), QStringLiteral("model and effort"));
    // The menu shows its choice with a mark that stands out from the menu.
    {
        QMenu* menu = desk->modelPicker()->menu();
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
        const QImage picture = menu->grab().toImage();
        int checked = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // The strip before the item's text, where the mark goes.
            const QRect geometry = menu->actionGeometry(action);
            const QRect strip(geometry.left(), geometry.top(), 24, geometry.height());
            if (!action->isChecked()) {
                EXPECT_LT(brightest(picture, strip), 100) << action->text().toStdString();
                continue;
            }
            ++checked;
            EXPECT_GT(brightest(picture, strip), 150) << action->text().toStdString();
        }
        EXPECT_EQ(checked, 2);
        menu->close();
    }
    emit desk->list()->contextMenuRequested(desk->source().shown().last().key, QPoint());
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    walk.check(QStringLiteral("Desk row menu"));
    QApplication::activePopupWidget()->close();

    shell->showAccountMenu();
    QMenu* account = shell->accountMenu().menu();
    ASSERT_TRUE(account);
    ASSERT_TRUE(spinUntil([&] { return account->isVisible(); }));
    walk.check(QStringLiteral("account menu"));
    // Its first item, which cannot be chosen, reads dimmer than "Sign Out".
    {
        const QImage picture = account->grab().toImage();
        const QList<QAction*> items = account->actions();
        EXPECT_LT(brightest(picture, account->actionGeometry(items.first())),
                  brightest(picture, account->actionGeometry(items.last())));
    }
    account->close();

    QToolTip::showText(desk->mapToGlobal(QPoint(20, 20)), QStringLiteral("A tooltip"), desk);
    ASSERT_TRUE(spinUntil([] { return QToolTip::isVisible(); }));
    walk.check(QStringLiteral("tooltip"));
    QToolTip::hideText();

    shell->select(QStringLiteral("messages"));
    auto* messages = qobject_cast<messages::MessagesView*>(shell->detail());
    ASSERT_TRUE(messages);
    ASSERT_TRUE(spinUntil([&] { return messages->model().loaded(); }));
    messages->model().setOpen(QStringLiteral("c1"));
    ASSERT_TRUE(spinUntil([&] { return messages->findChild<messages::MessageRow*>() != nullptr; }));
    auto* row = messages->findChild<messages::MessageRow*>();
    emit row->customContextMenuRequested(QPoint());
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    walk.check(QStringLiteral("Messages row menu"));
    QApplication::activePopupWidget()->close();

    f.app->showSettings();
    walk.check(QStringLiteral("settings"));
    // The keep-running switch shows its box on the dark window.
    auto* keepRunning = f.app->settingsWindow()->findChild<QCheckBox*>();
    ASSERT_TRUE(keepRunning);
    {
        QStyleOptionButton option;
        option.initFrom(keepRunning);
        const QRect box = keepRunning->style()->subElementRect(QStyle::SE_CheckBoxIndicator,
                                                               &option, keepRunning);
        const QImage picture = keepRunning->grab().toImage();
        const QColor ground = keepRunning->palette().color(QPalette::Window);
        EXPECT_GT(brightest(picture, box) - qGray(ground.rgb()), 25);
    }

    // Lecture's windows, its engine popup and its dialogs.
    lecture::LectureSettingsWindow settings;
    settings.present();
    walk.check(QStringLiteral("Lecture settings"));
    auto* engine = settings.findChild<QComboBox*>();
    ASSERT_TRUE(engine);
    engine->showPopup();
    walk.check(QStringLiteral("engine popup"), 1.0 / engine->count() - 0.05);
    engine->hidePopup();
    lecture::TranscriptFeed feed;
    lecture::TranscriptWindowController transcript(feed, {});
    transcript.present();
    walk.check(QStringLiteral("transcript"));
    QTemporaryDir classes;
    lecture::ClassStore store(classes.path());
    const lecture::LectureClass physics = store.create(QStringLiteral("Physics"));
    lecture::ClassSettingsWindowController classWindow(store, [] {});
    classWindow.present(physics.id);
    walk.check(QStringLiteral("class settings"));
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        EXPECT_TRUE(dialog);
        if (!dialog)
            return;
        walk.check(QStringLiteral("dialog"));
        dialog->close();
    });
    lecture::Dialogs::askText(QStringLiteral("New class"), QStringLiteral("Name it."), {},
                              QStringLiteral("Add"));

    // Every kind of window and popup was looked at.
    EXPECT_GE(walk.names.size(), 14) << walk.names.join(QLatin1Char('\n')).toStdString();
}

// Scroll bars lie over the content and show only where something scrolls: none beside a short
// conversation, and no row narrows when a list grows past its view.
TEST(AppLook, ScrollBarsShowOnlyWhereSomethingScrolls) {
    LookFixture f;
    f.app->showMain();
    f.app->model().load();
    ASSERT_TRUE(spinUntil([&] { return f.root->shell() != nullptr; }));
    ShellView* shell = f.root->shell();
    auto* desk = qobject_cast<desk::DeskView*>(shell->detail());
    ASSERT_TRUE(desk);
    ASSERT_TRUE(spinUntil([&] { return desk->list()->verticalScrollBar()->maximum() > 0; }));
    // A long conversation scrolls, over its rows rather than beside them.
    EXPECT_EQ(desk->list()->viewport()->width(), desk->list()->width());

    shell->select(QStringLiteral("messages"));
    auto* messages = qobject_cast<messages::MessagesView*>(shell->detail());
    ASSERT_TRUE(messages);
    ASSERT_TRUE(spinUntil([&] { return messages->model().loaded(); }));
    messages->model().setOpen(QStringLiteral("c1"));
    ASSERT_TRUE(spinUntil([&] { return messages->findChild<messages::MessageRow*>() != nullptr; }));
    QCoreApplication::processEvents();
    for (auto* list : messages->findChildren<WindowedList*>())
        EXPECT_FALSE(list->verticalScrollBar()->isVisible());
}

// Settings opens over the main window, not in a corner of the screen; where the screen is too
// short for it to sit centred, it keeps to the screen.
TEST(AppLook, SettingsOpensOverTheMainWindow) {
    LookFixture f;
    QMainWindow* main = f.app->mainWindow();
    main->setGeometry(80, 40, 640, 480);
    f.app->showMain();
    f.app->showSettings();
    QWidget* settings = f.app->settingsWindow();
    ASSERT_TRUE(settings->isVisible());
    const QRect room = main->screen()->availableGeometry();
    const QRect frame = settings->frameGeometry();
    const QPoint offset = frame.center() - main->frameGeometry().center();
    ASSERT_LE(frame.width(), room.width());
    EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
    if (frame.height() <= room.height()) {
        EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
        EXPECT_TRUE(room.contains(frame));
    } else {
        EXPECT_EQ(frame.top(), room.top());
    }
}

// On the smallest screen every window Quorb opens fits with the desktop's title bar and borders:
// its least size does, it opens inside the work area, and nothing in it is cut off. The main
// window at its least size holds each of its screens whole.
TEST(AppLook, EveryWindowFitsTheSmallestScreenWithItsFrame) {
    const QString marker = QStringLiteral("QUORB_TEST_SMALLEST_SCREEN");
    if (!qEnvironmentVariableIsSet(marker.toLatin1().constData())) {
        const auto failure = test::failsOnScreens(
            QStringLiteral("AppLook.EveryWindowFitsTheSmallestScreenWithItsFrame"),
            {QRect(QPoint(), smallestScreen)}, marker);
        EXPECT_FALSE(failure) << failure.value_or(QString()).toStdString();
        return;
    }
    LookFixture f({QStringLiteral("desk"), QStringLiteral("lecture")}, true);
    QMainWindow* main = f.app->mainWindow();
    ASSERT_EQ(main->screen()->availableGeometry().size(), smallestScreen);
    f.app->showMain();
    const auto mainAtLeast = [&](const QString& what) {
        main->resize(main->minimumSize());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The screen shown asks for no more than the window's least size.
        EXPECT_EQ(leastSize(*main), main->minimumSize()) << what.toStdString();
        expectFitsTheSmallestScreen(*main, what);
        test::saveToGallery(main->grab().toImage(), QStringLiteral("smallest-") + what);
    };

    auto* signIn = qobject_cast<SignInView*>(f.root->screen());
    ASSERT_TRUE(signIn);
    mainAtLeast(QStringLiteral("sign-in"));
    signIn->findChild<QLineEdit*>(QStringLiteral("username"))->setText(QStringLiteral("pending"));
    signIn->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
    signIn->signIn();
    ASSERT_TRUE(spinUntil([&] { return signIn->code().has_value(); }));
    mainAtLeast(QStringLiteral("approval"));

    f.app->model().load();
    ASSERT_TRUE(spinUntil([&] { return f.root->shell() != nullptr; }));
    ShellView* shell = f.root->shell();
    ASSERT_TRUE(qobject_cast<desk::DeskView*>(shell->detail()));
    mainAtLeast(QStringLiteral("desk"));
    shell->select(QStringLiteral("messages"));
    auto* messages = qobject_cast<messages::MessagesView*>(shell->detail());
    ASSERT_TRUE(messages);
    ASSERT_TRUE(spinUntil([&] { return messages->model().loaded(); }));
    mainAtLeast(QStringLiteral("messages"));
    messages->model().setOpen(QStringLiteral("c1"));
    ASSERT_TRUE(spinUntil([&] { return messages->findChild<messages::MessageRow*>() != nullptr; }));
    mainAtLeast(QStringLiteral("conversation"));
    shell->select(QStringLiteral("lecture"));
    mainAtLeast(QStringLiteral("lecture"));

    // The other windows, each opened as the application opens it.
    f.app->showSettings();
    expectFitsTheSmallestScreen(*f.app->settingsWindow(), QStringLiteral("settings"));
    lecture::LectureSettingsWindow settings;
    settings.present();
    expectFitsTheSmallestScreen(settings, QStringLiteral("Lecture settings"));
    lecture::TranscriptFeed feed;
    lecture::TranscriptWindowController transcript(feed, {});
    transcript.present();
    expectFitsTheSmallestScreen(transcript, QStringLiteral("transcript"));
    QTemporaryDir classes;
    lecture::ClassStore store(classes.path());
    const lecture::LectureClass physics = store.create(QStringLiteral("Physics"));
    lecture::ClassSettingsWindowController classWindow(store, [] {});
    classWindow.present(physics.id);
    expectFitsTheSmallestScreen(classWindow.window(), QStringLiteral("class settings"));

    // The dialogs, with more words than they usually hold.
    const QString many =
        QString(QStringLiteral("Removes every saved voiceprint of the class. ")).repeated(12);
    const std::function<void()> dialogs[] = {
        [&] { lecture::Dialogs::askText(many.left(60), many, {}, QStringLiteral("Add")); },
        [&] { lecture::Dialogs::confirm(many.left(60), many, QStringLiteral("Delete all")); },
        [&] { lecture::Dialogs::showText(many.left(60), many.repeated(20)); },
    };
    int shown = 0;
    for (const auto& ask : dialogs) {
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            EXPECT_TRUE(dialog);
            if (!dialog)
                return;
            ++shown;
            QCoreApplication::processEvents();
            expectFitsTheSmallestScreen(*dialog, QStringLiteral("dialog %1").arg(shown));
            dialog->close();
        });
        ask();
    }
    EXPECT_EQ(shown, 3);
}
