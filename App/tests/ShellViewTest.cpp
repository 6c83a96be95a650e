#include "ShellView.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "DeskListSource.h"
#include "DeskModel.h"
#include "DeskSessions.h"
#include "DeskSessionsSection.h"
#include "DeskTips.h"
#include "DeskView.h"
#include "ElidedLabel.h"
#include "Gallery.h"
#include "KeptInside.h"
#include "LiveSession.h"
#include "ManualSleep.h"
#include "MessagesModel.h"
#include "MessagesView.h"
#include "MockSession.h"
#include "QuorbModule.h"
#include "Registry.h"
#include "ServiceOrigin.h"
#include "ServiceStandIn.h"
#include "ShownText.h"
#include "SidebarRow.h"
#include "StandInDeskSidebar.h"
#include "StandInSession.h"
#include "TestHome.h"
#include "TextBound.h"
#include "UsageMeter.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::ManualSleep;
using quorb::test::saveToGallery;
using quorb::test::spinUntil;
using Kind = AppModel::Phase::Kind;

namespace {

// The application model on the offline session, and a shell for one account on it.
struct ShellFixture {
    // Members are destroyed in reverse order, so the shell goes first, while the sleep, the model
    // and the registry's modules it was given still exist. Keep the shell declared last.
    ManualSleep sleep;
    // The session has Desk whatever account a test passes to make(). What the shell offers is
    // therefore decided by the account, and a test without Desk still runs on a session that has
    // it.
    AppModel model{std::make_unique<MockSession>(QSet<QString>{QStringLiteral("desk")}), {}};
    Registry registry;
    std::unique_ptr<ShellView> shell;

    // No modules: the registry's.
    ShellView& make(Account account, std::function<void()> checkForUpdates = {},
                    QList<const QuorbModule*> modules = {}) {
        // An empty list cannot mean a shell without modules. A test that wants nothing to be
        // available passes a module that its account lacks instead.
        if (modules.isEmpty())
            modules = registry.modules();
        // A second call builds the new shell before the old one is destroyed, and a reference
        // returned by the first call is then no longer valid.
        shell = std::make_unique<ShellView>(model, std::move(account), std::move(checkForUpdates),
                                            Theme::standard(),
                                            ShellServices{sleep.fn(), std::move(modules), nullptr});
        // Wide enough for the sidebar to stand beside Messages, which it still does at 850, so
        // tests that don't resize the shell see no folding.
        shell->resize(900, 640);
        return *shell;
    }

    // The id stays "ada" whatever name is given, so the menu's "Signed in as ada" and the button's
    // "Account: Ada Lovelace" come from different values.
    static Account account(QSet<QString> apps, QMap<QString, bool> flags = {},
                           QString name = QStringLiteral("Ada Lovelace")) {
        return Account(QStringLiteral("ada"), std::move(name), std::move(flags), std::move(apps));
    }
};

QStringList ids(const QList<const QuorbModule*>& modules) {
    QStringList out;
    for (const QuorbModule* m : modules)
        out << m->id();
    return out;
}

// Desk's section of the sidebar list.
desk::DeskSessionsSection& sessions(const ShellView& shell) {
    // The account must have Desk: without it the section does not exist, findChild returns null
    // and this would dereference it.
    return *shell.sidebar()->findChild<desk::DeskSessionsSection*>();
}

// Searches the whole tree under the detail widget, hidden labels included, and takes the string as
// the label holds it. Comparing the complete list therefore also proves that no other label is
// there.
QStringList texts(const ShellView& shell) {
    QStringList out;
    for (const QLabel* label : shell.detail()->findChildren<QLabel*>())
        out << label->text();
    return out;
}

// Each row as "text" or "text*" when on, with "  " before an indented one.
QStringList rowNames(const ShellView& shell) {
    // An indented row that is on would read "  games: level two*". One string list thus checks
    // order, nesting and highlight together.
    QStringList out;
    for (const SidebarRow* row : shell.rows())
        out << (row->indent() > 0 ? QStringLiteral("  ") : QString()) + row->text() +
                   (row->isOn() ? QStringLiteral("*") : QString());
    return out;
}

// Saves a picture under the build folder (gallery/<name>.png) for a person to look at.

// A module with its own app id, so that no account has it.
class Unavailable : public QuorbModule {
public:
    Unavailable()
        : QuorbModule(QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("xmark")) {}
    // The widget has no labels, so it would add nothing to the texts a test compares.
    QWidget* root(const ModuleContext&, QWidget* parent) const override {
        return new QWidget(parent);
    }
};

} // namespace

TEST(ShellView, RegistryListsDeskMessagesLectureAndFiltersByAccount) {
    const Registry registry;
    const QList<const QuorbModule*>& modules = registry.modules();
    ASSERT_EQ(modules.size(), 3);
    const QStringList expected[3] = {{"desk", "Desk", "bubble.left.and.text.bubble.right"},
                                     {"messages", "Messages", "bubble.left.and.bubble.right"},
                                     {"lecture", "Lecture", "waveform"}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((QStringList{modules[i]->id(), modules[i]->title(), modules[i]->symbol()}),
                  expected[i]);

    // Messages needs no app. Lecture comes with its own app or with the admin flag, and a flag
    // that is present but false counts for nothing. Ids match by exact case, so "Desk" and
    // "LECTURE" bring nothing, and an unknown id such as "other" is ignored. The result keeps the
    // registry's order, since a QSet has none of its own.
    const struct {
        QSet<QString> apps;
        QMap<QString, bool> flags;
        QStringList shown;
    } cases[] = {
        {{"desk"}, {}, {"desk", "messages"}},
        {{}, {}, {"messages"}},
        {{}, {{"admin", true}}, {"messages", "lecture"}},
        {{}, {{"admin", false}}, {"messages"}},
        {{"lecture"}, {}, {"messages", "lecture"}},
        {{"Desk", "LECTURE"}, {}, {"messages"}},
        {{"lecture", "desk", "other"}, {{"admin", true}}, {"desk", "messages", "lecture"}},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        ShellView& shell = f.make(ShellFixture::account(c.apps, c.flags));
        const QStringList shown = ids(shell.available());
        EXPECT_EQ(shown, c.shown) << c.apps.values().join(',').toStdString();
    }
}

TEST(ShellView, SelectsTheFirstAvailableModuleWhenShown) {
    const struct {
        QSet<QString> apps;
        QMap<QString, bool> flags;
        // The expected leading rows, the selected one marked. The first also tells which screen to
        // look for: "Messages*" means the Messages view, while "Desk*" loses its last character
        // and "Desk" must be among the detail column's labels.
        QStringList rows;
    } cases[] = {
        {{"desk"}, {}, {"Desk*", "Messages"}},
        {{}, {}, {"Messages*"}},
        {{}, {{"admin", true}}, {"Messages*", "Lecture"}},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        ShellView& shell = f.make(ShellFixture::account(c.apps, c.flags));
        // Construction alone selects nothing; the first available module is picked when the shell
        // is shown.
        EXPECT_FALSE(shell.selected());
        shell.show();
        // Compares just the leading rows, because an account with Desk may get session rows after
        // them.
        EXPECT_EQ(rowNames(shell).mid(0, c.rows.size()), c.rows);
        // The module's own screen fills the detail column.
        if (c.rows.first() == QStringLiteral("Messages*"))
            EXPECT_TRUE(qobject_cast<messages::MessagesView*>(shell.detail()));
        else
            EXPECT_TRUE(texts(shell).contains(c.rows.first().chopped(1)));
    }

    // A selection made before the shell shows is kept.
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    // Desk comes first in the registry, so the check below would read "desk" if showing the shell
    // replaced a selection that was already there.
    shell.select(QStringLiteral("messages"));
    shell.show();
    EXPECT_EQ(shell.selected(), QStringLiteral("messages"));
}

TEST(ShellView, DetailColumnSaysWhenNothingFits) {
    {
        ShellFixture f;
        Unavailable module;
        ShellView& shell = f.make(ShellFixture::account({}), {}, {&module});
        shell.show();
        EXPECT_FALSE(shell.selected());
        // The host is read from the same place at run time, so the expected sentence holds for
        // whichever service the program is set to.
        EXPECT_EQ(texts(shell),
                  (QStringList{"No apps for Ada Lovelace yet.",
                               "They appear here when " + ServiceOrigin::current().host +
                                   " turns them on for this account."}));
        EXPECT_EQ(shell.windowTitle(), QStringLiteral("quorb"));
        // The footer and its account menu stay, so the user can sign out.
        EXPECT_TRUE(shell.accountButton()->isVisible());
    }
    {
        // A selection that matches nothing, such as a session that left the list.
        ShellFixture f;
        ShellView& shell = f.make(ShellFixture::account({"desk"}));
        shell.show();
        // Puts a known title in place, so that "quorb" below has to come from the selection that
        // matched nothing.
        shell.setWindowTitle(QStringLiteral("Desk"));
        // Desk is available, yet the shell does not fall back to it. An unmatched id leaves the
        // detail column with a prompt until something else is selected.
        shell.select(QStringLiteral("session:gone"));
        EXPECT_EQ(texts(shell), QStringList{"Pick an app."});
        EXPECT_EQ(shell.windowTitle(), QStringLiteral("quorb"));
        shell.select(QStringLiteral("desk"));
        EXPECT_NE(texts(shell), QStringList{"Pick an app."});
    }
}

TEST(ShellView, OpenSocialHandsTheLinkToMessagesAndSelectsIt) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    QList<QUrl> routed;
    // Catches the links in a list in place of opening them, so this test sees the hand-over alone.
    // The next test sets no route and follows a link through to the conversation.
    shell.setMessagesRoute([&](const QUrl& url) { routed << url; });
    shell.show();
    ASSERT_EQ(shell.selected(), QStringLiteral("desk"));

    const QUrl link(QStringLiteral("https://example.test/social/?conversation=42"));
    shell.openSocial(link);
    EXPECT_EQ(routed, QList<QUrl>{link});
    EXPECT_EQ(shell.selected(), QStringLiteral("messages"));
    EXPECT_EQ(rowNames(shell).mid(0, 2), (QStringList{"Desk", "Messages*"}));

    // Starts from Desk again, so that a link wrongly accepted would show as a change of selection
    // as well as a second entry in the list.
    shell.select(QStringLiteral("desk"));
    shell.openSocial(QUrl());
    // The bracket opens an IPv6 host that is never closed, so QUrl finds the address invalid. Like
    // the empty URL before it, it is neither routed nor allowed to change the selection.
    shell.openSocial(QUrl(QStringLiteral("http://[bad")));
    EXPECT_EQ(routed.size(), 1);
    EXPECT_EQ(shell.selected(), QStringLiteral("desk"));
}

TEST(ShellView, AClickedSocialLinkOpensItsConversationInMessages) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    shell.show();
    shell.openSocial(QUrl(QStringLiteral("https://example.test/social/?conversation=c1")));
    ASSERT_EQ(shell.selected(), QStringLiteral("messages"));
    auto* screen = qobject_cast<messages::MessagesView*>(shell.detail());
    ASSERT_TRUE(screen);
    // The conversation is open as soon as the link is handled, but its messages come later, hence
    // the wait that follows.
    EXPECT_EQ(screen->model().open(), QStringLiteral("c1"));
    ASSERT_TRUE(spinUntil([&] { return !screen->model().shown("c1").isEmpty(); }));
    EXPECT_EQ(shell.window()->windowTitle(), QStringLiteral("Messages"));
}

// The window is titled after the screen shown, whichever screen set it before.
TEST(ShellView, TheWindowTitleFollowsTheScreenShown) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    shell.show();
    // A session's title is found through the loaded list. Without this wait "session:games: level
    // two" could match nothing yet and give "quorb".
    ASSERT_TRUE(spinUntil([&] { return !sessions(shell).sessions().list().isEmpty(); }));
    // The steps run on one shell in this order, so each title has to replace the one before it.
    // The name "games: level two" holds a colon itself: everything after the "session:" prefix is
    // the name.
    const struct {
        const char* select;
        const char* title;
    } steps[] = {
        {"desk", "Desk"},         {"messages", "Messages"},
        {"desk", "Desk"},         {"session:games: level two", "games: level two"},
        {"messages", "Messages"}, {"session:gone", "quorb"},
    };
    for (const auto& step : steps) {
        shell.select(QString::fromUtf8(step.select));
        EXPECT_EQ(shell.window()->windowTitle(), QString::fromUtf8(step.title)) << step.select;
    }
}

// With the offline session, leaving a module and coming back finds what the user did there:
// the sample services last as long as the sign-in, as the service would keep the conversation.
TEST(ShellView, OfflineSampleServicesLastForTheSignIn) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}, {}, QStringLiteral("Orvid")));
    shell.show();
    // Asks for the detail widget anew at each use, because selecting another module changes it and
    // a pointer kept from before the change may no longer be the screen shown.
    const auto deskView = [&] { return qobject_cast<desk::DeskView*>(shell.detail()); };
    ASSERT_TRUE(deskView());
    ASSERT_TRUE(spinUntil([&] { return !deskView()->source().shown().isEmpty(); }));
    // The latest sample message, by its id and time.
    const desk::DeskMessage latest = deskView()->source().shown().last();
    bool sent = false;
    // Captures nothing on purpose: a coroutine reaches captures through the lambda object, while
    // its parameters are copied into its own frame. The model and the flag are passed by reference
    // and pointer, so both must outlast the send.
    auto sending = [](desk::DeskModel& model, bool* done) -> QCoro::Task<void> {
        co_await model.send(QStringLiteral("kept across screens"), false);
        *done = true;
    };
    auto task = sending(deskView()->model(), &sent);
    // The send has to finish before the selection moves on, since the coroutine still refers to
    // the model of the Desk screen.
    ASSERT_TRUE(spinUntil([&] { return sent; }));

    shell.select(QStringLiteral("messages"));
    auto* messagesView = qobject_cast<messages::MessagesView*>(shell.detail());
    ASSERT_TRUE(messagesView);
    ASSERT_TRUE(spinUntil([&] { return messagesView->model().loaded(); }));
    messagesView->model().setOpen(QStringLiteral("c1"));
    ASSERT_TRUE(spinUntil([&] { return !messagesView->model().shown("c1").isEmpty(); }));
    // Kept to compare after coming back. Samples made afresh could carry new times, so an equal
    // time shows that the same conversation was found again.
    const double firstSampleAt = messagesView->model().shown("c1").first().at;
    ASSERT_TRUE(messagesView->model().send(QStringLiteral("see you at six")));
    // Delivered: the sample service holds it.
    ASSERT_TRUE(spinUntil([&] {
        // A sent message appears at once under an id starting with "local:". When the last message
        // has another id, the service has taken it; leaving the screen earlier would not test what
        // the service keeps.
        const QList<messages::SMessage> shown = messagesView->model().shown("c1");
        return !shown.isEmpty() && !shown.last().id.startsWith(QLatin1String("local:"));
    }));

    shell.select(QStringLiteral("desk"));
    ASSERT_TRUE(deskView());
    const auto hasSent = [&] {
        for (const desk::DeskMessage& message : deskView()->source().shown()) {
            if (message.text == QStringLiteral("kept across screens"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(spinUntil(hasSent));
    // Without this flag the loop would pass when the message is missing, because the comparison of
    // times would never run.
    bool found = false;
    for (const desk::DeskMessage& message : deskView()->source().shown()) {
        if (message.id == latest.id) {
            found = true;
            EXPECT_EQ(message.at, latest.at);
        }
    }
    EXPECT_TRUE(found);

    shell.select(QStringLiteral("messages"));
    messagesView = qobject_cast<messages::MessagesView*>(shell.detail());
    ASSERT_TRUE(messagesView);
    ASSERT_TRUE(spinUntil([&] { return messagesView->model().loaded(); }));
    messagesView->model().setOpen(QStringLiteral("c1"));
    // Four is three sample messages and the one sent. Waiting for the exact number also catches a
    // message that comes back twice, as five would never satisfy it.
    ASSERT_TRUE(spinUntil([&] { return messagesView->model().shown("c1").size() == 4; }));
    EXPECT_EQ(messagesView->model().shown("c1").last().body, QStringLiteral("see you at six"));
    EXPECT_EQ(messagesView->model().shown("c1").first().at, firstSampleAt);
}

// In the smallest window (the shell under the window's menu bar) Messages keeps its column whole:
// the request and invitation cards and the conversation rows stay inside it, with or without a
// conversation open beside it.
TEST(ShellView, AtTheSmallestWindowMessagesCardsStayInsideTheirColumn) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    const QSize least = smallestScreen - largestFrame;
    // The 30 taken off the height leaves room for the menu bar, as the shell stands here without
    // the main window around it.
    shell.resize(least.width(), least.height() - 30);
    shell.show();
    shell.select(QStringLiteral("messages"));
    auto* view = qobject_cast<messages::MessagesView*>(shell.detail());
    ASSERT_TRUE(view);
    ASSERT_TRUE(spinUntil([&] { return view->model().loaded() && view->row("conv:c1"); }));
    // The order matters: the first pass measures with nothing open, the second opens c1 on the
    // same view and measures again.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "a conversation open" : "none open");
        if (open) {
            view->model().setOpen(QStringLiteral("c1"));
            ASSERT_TRUE(spinUntil([&] { return !view->model().shown("c1").isEmpty(); }));
        }
        // The second call picks up layout work still queued after the first, so that the widths
        // below are final.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Nothing in it asks for more than the window has.
        EXPECT_LE(shell.minimumSizeHint().width(), least.width());
        EXPECT_EQ(shell.width(), least.width());
        // The sidebar folded away: Messages has the window's width.
        EXPECT_EQ(view->width(), shell.width());
        // Goes up from a row to the widget that holds the rows, and from there to the viewport it
        // scrolls in. Another widget put between them would make the widths below measure the
        // wrong one.
        QWidget* column = view->row("conv:c1")->parentWidget();
        QWidget* viewport = column->parentWidget();
        EXPECT_EQ(viewport->width(), messages::MessagesView::columnWidth);
        EXPECT_EQ(column->width(), viewport->width());
        for (const char* key : {"in:pia", "invite:n1", "conv:c1"}) {
            QWidget* row = view->row(QString::fromLatin1(key));
            ASSERT_TRUE(row) << key;
            // A row's own position counts from its direct parent; mapping its corner gives a
            // rectangle in the column's coordinates, whatever lies between.
            const QRect inColumn(row->mapTo(column, QPoint()), row->size());
            EXPECT_EQ(inColumn.left(), 6) << key;
            // QRect::right() is left + width - 1, the last pixel inside. In a column 300 wide with
            // a margin of 6 that is 293, which leaves pixels 294 to 299 free.
            EXPECT_EQ(inColumn.right(), column->width() - 1 - 6) << key;
        }
    }
}

TEST(ShellView, SessionsSectionListsRunningSessionsAndHidesEndedOnes) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    // Nothing loaded yet: no heading, no disclosure button.
    EXPECT_EQ(rowNames(shell), (QStringList{"Desk", "Messages"}));
    // The list loads after the shell is shown, so before that the section has nothing to disclose.
    EXPECT_FALSE(sessions(shell).endedButton());

    shell.show();
    ASSERT_TRUE(spinUntil([&] { return !sessions(shell).sessions().list().isEmpty(); }));
    // Two rows are on at once: the row of a Desk session stands for Desk and lights up with it. A
    // worker is indented under its lead, and the ended session is left out.
    EXPECT_EQ(rowNames(shell), (QStringList{"Desk*", "Messages", "Belmo's desk*", "games lead",
                                            "  games: level two"}));
    ASSERT_TRUE(sessions(shell).endedButton());
    EXPECT_EQ(sessions(shell).endedButton()->accessibleName(),
              QStringLiteral("Show ended sessions"));
    // Indexes follow the list above, counted from 0: row 2 is "Belmo's desk" and row 3 is "games
    // lead".
    EXPECT_EQ(quorb::test::shownRichOrPlain(shell.rows()[3]->toolTip()),
              QStringLiteral("A game for Belmo."));
    EXPECT_EQ(quorb::test::shownRichOrPlain(shell.rows()[2]->toolTip()),
              QStringLiteral("Belmo's desk"));
    EXPECT_EQ(shell.rows()[3]->accessibleName(), QStringLiteral("games lead, working"));

    // The section returns a plain QWidget pointer, which has no click(). The cast is unchecked and
    // holds as long as the disclosure is a QAbstractButton.
    static_cast<QAbstractButton*>(sessions(shell).endedButton())->click();
    ASSERT_TRUE(spinUntil([&] { return sessions(shell).showEnded(); }));
    EXPECT_EQ(rowNames(shell).last(), QStringLiteral("  games: menu"));
    // The rows of the list before are out of sight at once.
    int visible = 0;
    // Counts every row widget still in the tree, including old ones that may be waiting for
    // deletion. Each visible one adds 1, so a leftover from the previous list would push the count
    // above the six current rows.
    for (const SidebarRow* row : shell.sidebar()->findChildren<SidebarRow*>())
        visible += row->isVisible();
    EXPECT_EQ(visible, shell.rows().size());
    EXPECT_EQ(sessions(shell).endedButton()->accessibleName(),
              QStringLiteral("Hide ended sessions"));

    // A session that is not a Desk session shows its own view and only its row is on.
    shell.rows()[3]->click();
    EXPECT_EQ(shell.selected(), QStringLiteral("session:games lead"));
    // Leaving Desk turns off both rows that stand for it, the module's and the Desk session's. The
    // ended row stays listed, because the disclosure is still open.
    EXPECT_EQ(rowNames(shell), (QStringList{"Desk", "Messages", "Belmo's desk", "games lead*",
                                            "  games: level two", "  games: menu"}));
    EXPECT_TRUE(texts(shell).contains(QStringLiteral("games lead")));
    EXPECT_TRUE(texts(shell).contains(QStringLiteral("A game for Belmo.")));

    // An ended session's row selects its read-only view too; the Desk session's row selects Desk.
    shell.rows()[5]->click();
    EXPECT_TRUE(texts(shell).contains(QStringLiteral("games: menu")));
    shell.rows()[2]->click();
    EXPECT_EQ(shell.selected(), QStringLiteral("desk"));
    EXPECT_EQ(rowNames(shell).mid(0, 4),
              (QStringList{"Desk*", "Messages", "Belmo's desk*", "games lead"}));
}

TEST(ShellView, AccountWithoutDeskLoadsNoSessionsAndHasNoMeter) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({}));
    // The list loads only for accounts with Desk; this account has none.
    shell.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.findChild<desk::DeskSessionsSection*>());
    EXPECT_EQ(f.sleep.waits.size(), 0);
    EXPECT_FALSE(shell.findChild<desk::UsageMeter*>());
    EXPECT_FALSE(shell.findChild<desk::DeskTips*>());
    EXPECT_FALSE(shell.signIn("desk"));
}

TEST(ShellView, AccountMenuOffersUpdatesOnlyWithAnUpdaterAndSignsOut) {
    {
        ShellFixture f;
        ShellView& shell = f.make(ShellFixture::account({"desk"}));
        const QList<PopUpMenu::Item> items = shell.accountMenuItems();
        // The three are a heading, a separator written as "-", and Sign Out. The heading has no
        // action, which is why its menu entry is disabled further down.
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0].title, QStringLiteral("Signed in as ada"));
        EXPECT_FALSE(items[0].action);
        EXPECT_EQ(items[1].title, QStringLiteral("-"));
        EXPECT_EQ(items[2].title, QStringLiteral("Sign Out"));
        EXPECT_EQ(shell.accountButton()->toolTip(),
                  QStringLiteral("Account, updates and sign out"));
        EXPECT_EQ(shell.accountButton()->accessibleName(), QStringLiteral("Account: Ada Lovelace"));

        shell.show();
        static_cast<QAbstractButton*>(shell.accountButton())->click();
        QMenu* menu = shell.accountMenu().menu();
        ASSERT_TRUE(menu);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_FALSE(actions[0]->isEnabled());
        EXPECT_TRUE(actions[1]->isSeparator());
        // Its look is the application's (AppLookTest).
        actions[2]->trigger();
        // Signing out is not finished when the trigger returns, so the test waits for the model's
        // phase to change.
        ASSERT_TRUE(spinUntil([&] { return f.model.phase().is(Kind::signedOut); }));
    }
    {
        ShellFixture f;
        int checks = 0;
        // Passing a callback is what adds the update item, right after the heading, so the menu
        // grows from three entries to four.
        ShellView& shell = f.make(ShellFixture::account({"desk"}), [&] { ++checks; });
        shell.showAccountMenu();
        QMenu* menu = shell.accountMenu().menu();
        ASSERT_TRUE(menu);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 4);
        EXPECT_EQ(actions[1]->text(), QStringLiteral("Check for Updates…"));
        actions[1]->trigger();
        ASSERT_TRUE(spinUntil([&] { return checks == 1; }));
        // A second show replaces the actions: only the last menu's items run.
        shell.showAccountMenu();
        // Of the four entries, the update check and Sign Out have something to run. If the first
        // menu's actions had been kept, two shows would give 4.
        EXPECT_EQ(shell.accountMenu().actionCount(), 2);
    }
}

TEST(ShellView, AccountNameTooLongForTheSidebarEndsInAnEllipsis) {
    ShellFixture f;
    const QString name = QStringLiteral("émile with a name far too long for any sidebar at all");
    ShellView& shell = f.make(ShellFixture::account({}, {}, name));
    shell.show();
    // Lets the layout give the label its final width, on which the cut text depends.
    QCoreApplication::processEvents();
    const auto* label = shell.accountButton()->findChild<QLabel*>(QStringLiteral("accountName"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("émile")));
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…")));
    // Measures the text as cut, ellipsis included, in the label's own font. It must fit the width,
    // while the accessible name below keeps the full name.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(shell.accountButton()->accessibleName(), QStringLiteral("Account: ") + name);
}

// The account's display name comes from the service: a megabyte without a space shows its first
// line, cut to one line's worth, in the footer, its name for a screen reader and the text of an
// account without apps.
TEST(ShellView, AnAccountNameOfAMegabyteShowsItsFirstLineBounded) {
    ShellFixture f;
    Unavailable module;
    // 1 << 20 is 1,048,576 characters, with no space where a line could break.
    const QString huge(1 << 20, u'e');
    // The expected text comes from the bounding function itself, applied to the first line alone.
    // The test thus follows whatever limit that function sets and checks that the three places
    // agree with it, the second line being gone.
    const QString shown = TextBound::name(huge);
    ShellView& shell =
        f.make(ShellFixture::account({}, {}, huge + QStringLiteral("\nsecond")), {}, {&module});
    shell.show();
    QCoreApplication::processEvents();
    // The label may show less than it was given, so the test needs the type that can return the
    // full text rather than text(), which can end in an ellipsis.
    const auto* label = dynamic_cast<const ElidedLabel*>(
        shell.accountButton()->findChild<QLabel*>(QStringLiteral("accountName")));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->fullText(), shown);
    EXPECT_EQ(shell.accountButton()->accessibleName(), QStringLiteral("Account: ") + shown);
    // value(0) gives an empty string when there are no labels, so the test fails on the comparison
    // instead of reading out of range.
    EXPECT_EQ(texts(shell).value(0),
              QStringLiteral("No apps for ") + shown + QStringLiteral(" yet."));
}

TEST(ShellView, FooterHasTipsAndTheMeterForDeskAccounts) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    auto* tips = shell.findChild<desk::DeskTips*>();
    auto* meter = shell.findChild<desk::UsageMeter*>();
    ASSERT_TRUE(tips);
    ASSERT_TRUE(meter);
    shell.show();
    EXPECT_LT(tips->y(), meter->y());
    // The usage arrives after the shell is shown; until then the meter has no value to label.
    ASSERT_TRUE(spinUntil([&] { return meter->usage().has_value(); }));
    EXPECT_EQ(meter->percentLabel(), QStringLiteral("37%"));
}

TEST(ShellView, SidebarRowHighlightsOnHoverAndWhenOn) {
    const Theme& t = Theme::standard();
    int clicks = 0;
    SidebarRow row(
        false, 14, [&] { ++clicks; }, nullptr, QStringLiteral("games"), t);
    // Alpha 0 means that a row neither hovered nor on paints no background, and the colour behind
    // it shows through.
    EXPECT_EQ(row.background().alpha(), 0);
    EXPECT_EQ(row.textFont(), t.label);
    EXPECT_GE(row.sizeHint().height(), 30);

    // Sent straight to the row, so the outcome does not depend on where the real pointer is.
    // Leaving is sent the same way below.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    // Hover uses the same colour as a row that is on, at 60 percent opacity, so the two states
    // stay distinguishable.
    QColor hover = t.raised;
    hover.setAlphaF(0.6f);
    EXPECT_EQ(row.background(), hover);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&row, &leave);
    EXPECT_EQ(row.background().alpha(), 0);

    row.setOn(true);
    EXPECT_EQ(row.background(), t.raised);
    EXPECT_EQ(row.textFont(), t.current);
    EXPECT_TRUE(row.isChecked());
    // The row is on already, and a checkable button would normally turn itself off here. The
    // callback runs and the mark stays, because setOn() decides the state.
    row.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(row.isChecked()) << "clicking never unselects the row by itself";
}

TEST(ShellView, SidebarStartsAtItsIdealWidthWithinItsLimits) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    shell.show();
    ASSERT_TRUE(spinUntil([&] { return !sessions(shell).sessions().list().isEmpty(); }));
    // Waits for the list and the usage, so that contents arriving late have had their chance to
    // push the sidebar away from its ideal width.
    ASSERT_TRUE(
        spinUntil([&] { return shell.findChild<desk::UsageMeter*>()->usage().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.sidebar()->width(), ShellView::sidebarIdeal);
    EXPECT_EQ(shell.sidebar()->minimumWidth(), ShellView::sidebarMinimum);
    EXPECT_EQ(shell.sidebar()->maximumWidth(), ShellView::sidebarMaximum);

    // The checks below read image pixels at widget coordinates, which agree at a device pixel
    // ratio of 1.
    const QImage image = shell.grab().toImage();
    saveToGallery(image, QStringLiteral("shell"));
    // The sidebar and the detail column both lie on the ground colour.
    EXPECT_EQ(image.pixelColor(4, image.height() / 2), Theme::standard().ground);
    EXPECT_EQ(image.pixelColor(image.width() - 4, 4), Theme::standard().ground);
    // The selected row's accent bar, at the leading edge of the list.
    const SidebarRow* desk = shell.rows().first();
    // Column 0 at half the row's height, mapped into the shell, is where the bar must be painted.
    const QPoint bar = desk->mapTo(&shell, QPoint(0, desk->height() / 2));
    EXPECT_EQ(image.pixelColor(bar), Theme::standard().accent);
}

// Where the window is too narrow for the sidebar beside what the detail column shows (Messages:
// its list column, the column's edge and a thread of running text; Desk: the running text), the
// sidebar folds away by itself, and comes back when the window is wide enough again, unless the
// user hid it. Beside the detail column it is never widened by hand past that room.
TEST(ShellView, TheSidebarFoldsAwayWhereTheWindowIsTooNarrow) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    shell.show();
    const int reading = QuorbModule::readingWidth;
    // The variable has the name of a namespace, which is allowed: before "::" only namespaces,
    // types and templates are looked up. The 1 is the edge between the list column and the thread.
    const int messages = messages::MessagesView::columnWidth + 1 + reading;
    // Messages folds below this; Desk never does, down to the smallest window.
    const int bound = ShellView::sidebarIdeal + 1 + messages;
    const int least = (smallestScreen - largestFrame).width();
    // One shell goes through all the steps, so each starts from the state the last one left. The
    // pair at bound and bound - 1 fixes the limit to the pixel: at the exact width the sidebar
    // still shows.
    const struct {
        bool hidden; // by the user
        const char* module;
        int width;
        bool shown;
    } steps[] = {
        {false, "messages", 1280, true},
        {false, "messages", bound, true},
        {false, "messages", bound - 1, false},
        {false, "messages", 683, false},
        {false, "desk", 683, true},
        {false, "desk", least, true},
        {false, "messages", least, false},
        {false, "messages", 1280, true},
        {true, "messages", 1280, false},
        {true, "messages", 683, false},
        {true, "desk", 1366, false},
        {false, "desk", 1366, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("%1 at %2%3")
                         .arg(step.module)
                         .arg(step.width)
                         .arg(step.hidden ? ", hidden" : "")
                         .toStdString());
        // Toggling hides or shows the sidebar only where it has room; in a folded window it lays
        // it over the detail column. The order of the steps sees to that: both switches happen at
        // the width of the step before, 1280 on Messages and 1366 on Desk.
        if (shell.sidebarHidden() != step.hidden)
            shell.toggleSidebar();
        shell.select(QString::fromLatin1(step.module));
        shell.resize(step.width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(shell.sidebarHidden(), step.hidden);
        EXPECT_EQ(shell.sidebarShown(), step.shown);
        EXPECT_EQ(shell.sidebar()->isVisible(), step.shown);
        EXPECT_FALSE(shell.sidebarOver());
        const int need = step.module == QLatin1String("messages") ? messages : reading;
        if (step.shown) {
            EXPECT_EQ(shell.sidebar()->width(), ShellView::sidebarIdeal);
            // Shown beside the detail column, the sidebar must leave it the room its module needs;
            // when it isn't shown, the detail column takes the full width.
            EXPECT_GE(shell.detail()->width(), need);
        } else {
            EXPECT_EQ(shell.detail()->width(), step.width);
        }
    }

    // Dragged wider, the sidebar stops where Messages would have less than it needs.
    shell.select(QStringLiteral("messages"));
    // Wide enough for Messages with the sidebar beside it, yet too narrow for the sidebar at its
    // maximum, so the drag has to stop early.
    shell.resize(850, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(shell.sidebar()->isVisible());
    auto* splitter = shell.findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    // QSplitter's handle 0 is always hidden; handle 1 is the one between the sidebar and the
    // detail column.
    QWidget* handle = splitter->handle(1);
    const QPoint grip(0, handle->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, grip, handle->mapToGlobal(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &press);
    // The drag aims at the sidebar's maximum, so a smaller width afterwards comes from the room
    // Messages needs.
    const QPoint far(ShellView::sidebarMaximum, handle->height() / 2);
    // A move has no button that changed, hence NoButton, but reports the left one as held. The
    // release is the reverse: the left button changed and none is held.
    QMouseEvent move(QEvent::MouseMove, handle->mapFrom(&shell, far), shell.mapToGlobal(far),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFrom(&shell, far),
                        shell.mapToGlobal(far), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &release);
    QCoreApplication::processEvents();
    // What remains of 850 after the 1 pixel handle and the width Messages needs.
    EXPECT_EQ(shell.sidebar()->width(), 850 - 1 - messages);
    EXPECT_EQ(shell.detail()->width(), messages);
    // On Desk it goes as far as its limit.
    shell.select(QStringLiteral("desk"));
    // Replays the same drag to the same global point. Desk needs less room than Messages, so this
    // time the sidebar reaches the maximum.
    QCoreApplication::sendEvent(handle, &press);
    QCoreApplication::sendEvent(handle, &move);
    QCoreApplication::sendEvent(handle, &release);
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.sidebar()->width(), ShellView::sidebarMaximum);

    // Signed out while the sidebar is laid over Messages: its pieces go before Desk's sign-in.
    shell.select(QStringLiteral("messages"));
    // At 683 Messages leaves no room for the sidebar, so the toggle opens it as an overlay.
    shell.resize(683, 600);
    shell.toggleSidebar();
    ASSERT_TRUE(shell.sidebarOver());
    // Destroys the shell with the overlay still up, while the model and the registry live on.
    // Nothing is compared afterwards: the test is that this ends without a crash, and the shell
    // reference must not be used again.
    f.shell.reset();
}

TEST(ShellView, SessionsThatHaveAllEndedShowOnlyBehindTheDisclosure) {
    quorb::test::TestHome::reset();
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    // Set before the shell exists, so its first load already finds these two. The offline session
    // won't do here, as its list has running sessions.
    standIn.part<standin::StandInDeskSidebar>().sessions = QJsonArray{
        QJsonObject{{"name", "old lead"}, {"role", "lead"}, {"desk", false}, {"state", "ended"}},
        QJsonObject{{"name", "old desk"}, {"role", "lead"}, {"desk", true}, {"state", "ended"}}};

    ManualSleep sleep;
    AppModel model(standin::signedInSession(standIn, QStringLiteral("ada"),
                                            quorb::test::TestHome::tokenFile()),
                   {});
    const Registry registry;
    ShellView shell(model, ShellFixture::account({"desk"}), {}, Theme::standard(),
                    ShellServices{sleep.fn(), registry.modules(), nullptr});
    shell.show();
    ASSERT_TRUE(spinUntil([&] { return !sessions(shell).sessions().list().isEmpty(); }));
    // Neither ended session has a row, yet the heading and the disclosure are there, so the user
    // can still reach them.
    EXPECT_EQ(rowNames(shell), (QStringList{"Desk*", "Messages"}));
    QStringList headings;
    for (const QLabel* label : shell.sidebar()->findChildren<QLabel*>())
        headings << label->text();
    EXPECT_TRUE(headings.contains(QStringLiteral("Sessions")));
    ASSERT_TRUE(sessions(shell).endedButton());

    // The rows change within the call, so they are compared without waiting.
    sessions(shell).setShowEnded(true);
    // An ended Desk session's row stands for Desk, like a running one.
    EXPECT_EQ(rowNames(shell), (QStringList{"Desk*", "Messages", "old lead", "old desk*"}));
    // Goes to the old lead's own view first, so that the click on "old desk" has to bring the
    // selection back to Desk.
    shell.rows()[2]->click();
    EXPECT_TRUE(texts(shell).contains(QStringLiteral("old lead")));
    shell.rows()[3]->click();
    EXPECT_EQ(shell.selected(), QStringLiteral("desk"));
}

TEST(ShellView, OutsideTextShowsAsItIs) {
    quorb::test::TestHome::reset();
    standin::ServiceStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    ManualSleep sleep;
    AppModel model(standin::signedInSession(standIn, QStringLiteral("ada"),
                                            quorb::test::TestHome::tokenFile()),
                   {});

    for (const QString& text : quorb::test::hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        standIn.part<standin::StandInDeskSidebar>().sessions =
            QJsonArray{QJsonObject{{"name", text},
                                   {"role", "lead"},
                                   {"desk", false},
                                   {"state", "working"},
                                   {"task", text}}};
        // QLabel::text() returns the string as it was set, even where it would be drawn as rich
        // text. Going through the helper compares what is displayed instead.
        const auto shown = [](QWidget* in) {
            QStringList out;
            for (const QLabel* label : in->findChildren<QLabel*>())
                out << quorb::test::shownText(label);
            return out;
        };

        // The account's names, in the footer, its menu and the text of an account without apps.
        Unavailable module;
        // The text is both the id and the name of an account without apps, so it reaches the menu,
        // the footer and the detail column at once.
        ShellView bare(model, Account(text, text, {}, QSet<QString>{}), {}, Theme::standard(),
                       ShellServices{sleep.fn(), {&module}, nullptr});
        bare.show();
        EXPECT_TRUE(shown(bare.detail()).contains("No apps for " + text + " yet."));
        // The name, or as much of it as fits before an ellipsis.
        const QStringList name = shown(bare.accountButton());
        ASSERT_EQ(name.size(), 1);
        // For a name "abcdef" the label may read "abcdef" or a cut form such as "abc…": without
        // its last character that is "abc", which must begin the name.
        EXPECT_TRUE(name[0] == text ||
                    (name[0].endsWith(QChar(0x2026)) && text.startsWith(name[0].chopped(1))))
            << name[0].toStdString();
        bare.showAccountMenu();
        ASSERT_TRUE(bare.accountMenu().menu());
        // In a menu an ampersand marks a shortcut letter, so the stored text can differ from the
        // one displayed; the helper gives the displayed form.
        EXPECT_EQ(quorb::test::shownMnemonicText(bare.accountMenu().menu()->actions()[0]->text()),
                  "Signed in as " + text);

        // A session's name and task, in its row's tooltip and its read-only view.
        const Registry registry;
        ShellView shell(model, ShellFixture::account({"desk"}), {}, Theme::standard(),
                        ShellServices{sleep.fn(), registry.modules(), nullptr});
        shell.show();
        ASSERT_TRUE(spinUntil([&] { return !sessions(shell).sessions().list().isEmpty(); }));
        // The list holds a single session, whose row comes after those of the modules.
        SidebarRow* row = shell.rows().last();
        EXPECT_EQ(quorb::test::shownRichOrPlain(row->toolTip()), text);
        // A Qt button takes a shortcut from an ampersand in its text, so an empty one shows that
        // the name was not read that way.
        EXPECT_TRUE(row->shortcut().isEmpty()) << "a mnemonic taken from the name";
        row->click();
        // Name and task are the same text here, and the view has one label for each, which makes
        // two.
        EXPECT_EQ(shown(shell.detail()).count(text), 2);
    }
}

TEST(ShellView, TheEndedDisclosureShowsItsRowsAtOnceWhileTheChevronTurns) {
    ShellFixture f;
    ShellView& shell = f.make(ShellFixture::account({"desk"}));
    shell.show();
    ASSERT_TRUE(spinUntil([&] { return !sessions(shell).sessions().list().isEmpty(); }));
    ASSERT_TRUE(sessions(shell).endedButton());
    const int before = int(shell.rows().size());

    // Reads the angle the chevron is drawn at. A missing chevron gives -1, which is neither 0 nor
    // 90, so the checks on the resting angles fail instead of passing by chance.
    const auto chevronAngle = [&] {
        const QWidget* chevron = sessions(shell).endedButton()->findChild<QWidget*>("chevron");
        return chevron ? chevron->property("angle").toReal() : -1.0;
    };
    EXPECT_EQ(chevronAngle(), 0.0);
    static_cast<QAbstractButton*>(sessions(shell).endedButton())->click();
    // The state changes with the click; the turn of the chevron is what takes 0.15 s.
    EXPECT_TRUE(sessions(shell).showEnded());
    EXPECT_GT(shell.rows().size(), before);
    // No events have been processed since the click, so the turn cannot have finished, although
    // the rows are already there.
    EXPECT_LT(chevronAngle(), 90.0);
    EXPECT_TRUE(spinUntil([&] { return chevronAngle() == 90.0; }));
    EXPECT_EQ(sessions(shell).endedButton()->accessibleName(),
              QStringLiteral("Hide ended sessions"));

    // Closing works the same way: the rows go with the click, and the chevron turns back to
    // exactly 0 afterwards.
    static_cast<QAbstractButton*>(sessions(shell).endedButton())->click();
    EXPECT_FALSE(sessions(shell).showEnded());
    EXPECT_EQ(shell.rows().size(), before);
    EXPECT_TRUE(spinUntil([&] { return chevronAngle() == 0.0; }));
}
