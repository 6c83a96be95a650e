#include "ViewFixture.h"

#include "BaselineGlyph.h"
#include "ComposerField.h"
#include "ConversationRow.h"
#include "ElidedLabel.h"
#include "MessageRow.h"
#include "MessageText.h"
#include "ThreadList.h"
#include "ThreadPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <limits>

using namespace quorb;
using namespace quorb::messages;
using quorb::messages::test::ViewFixture;

namespace {

class ThreadTest : public ViewFixture {
protected:
    // The screen shown with Ada's conversation with Bea open.
    void openChat(int messages = 0) {
        social().befriend("ada", "bea");
        chat = social().conversation("ada", "bea");
        for (int i = 0; i < messages; ++i)
            social().post(chat, i % 3 ? "bea" : "ada", QStringLiteral("line %1").arg(i));
        makeView();
        view->show();
        ASSERT_TRUE(cycles(1));
        model().setOpen(chat);
        ASSERT_TRUE(
            quorb::test::spinUntil([&] { return !model().shown(chat).isEmpty() || !messages; }));
        pane()->refresh();
    }
    ThreadPane* pane() { return view->pane(); }
    ComposerField* field() { return pane()->field(); }

    QString chat;
};

// Remembers whether an Escape reached it.
class EscapeWatch : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            seen = true;
        return false;
    }
};

// Tells when a widget shows or hides.
class VisibilityWatch : public QObject {
public:
    explicit VisibilityWatch(std::function<void(bool)> changed)
        : m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            m_changed(event->type() == QEvent::ShowToParent);
        return false;
    }

private:
    std::function<void(bool)> m_changed;
};

QList<MessageRow::Data> rows(int from, int to, const QString& status = "delivered") {
    QList<MessageRow::Data> out;
    for (int i = from; i < to; ++i) {
        MessageRow::Data d;
        d.m.id = QStringLiteral("m%1").arg(i);
        d.m.author = "sub-bea";
        d.m.body = QStringLiteral("message %1").arg(i);
        d.m.at = 1.7e12 + i * 1000;
        d.m.status = status;
        d.name = "Bea";
        d.first = i == from;
        out.append(d);
    }
    return out;
}

// What the user sees of a thread: the words of the rows drawn wholly inside the view, top to
// bottom, one a line. A row without a widget, hidden, collapsed, cut off or overlapping the one
// above is not seen.
QStringList onScreenRows(ThreadList* list) {
    QWidget* viewport = list->view()->viewport();
    int bottom = std::numeric_limits<int>::min();
    QList<std::pair<QRect, QString>> drawn;
    for (const QString& key : list->keys()) {
        MessageRow* row = list->row(key);
        if (!row || !row->isVisible() || !row->textLabel()->isVisible())
            continue;
        const QRect text(row->textLabel()->mapTo(viewport, QPoint(0, 0)), row->textLabel()->size());
        if (text.height() > 0 && viewport->rect().contains(text))
            drawn.append({row->geometry(), row->textLabel()->text()});
    }
    std::sort(drawn.begin(), drawn.end(),
              [](const auto& a, const auto& b) { return a.first.top() < b.first.top(); });
    QStringList out;
    for (const auto& [rect, text] : drawn) {
        if (rect.top() < bottom)
            out.append(QStringLiteral("(overlapping) ") + text);
        else
            out.append(text);
        bottom = rect.bottom() + 1;
    }
    return out;
}

std::string onScreen(ThreadList* list) {
    return onScreenRows(list).join(QLatin1Char('\n')).toStdString();
}

// The last row seen.
QString lastSeen(ThreadList* list) {
    const QStringList rows = onScreenRows(list);
    return rows.isEmpty() ? QString() : rows.last();
}

// The last row as the user sees it: its words and whether it still waits in the outbox.
std::pair<QString, bool> lastRow(ThreadList* list) {
    const QStringList keys = list->keys();
    MessageRow* row = keys.isEmpty() ? nullptr : list->row(keys.last());
    if (!row)
        return {};
    return {row->textLabel()->text(), row->data().m.id.startsWith(QLatin1String("local:"))};
}

// Whether `widget` is drawn wholly inside the list's view.
bool inView(ThreadList* list, QWidget* widget) {
    QWidget* viewport = list->view()->viewport();
    return widget->isVisible() &&
           viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
}

} // namespace

TEST_F(ThreadTest, EnterSendsAndClearsARefusedDraftStays) {
    openChat();
    ASSERT_NE(field(), nullptr);
    EXPECT_TRUE(view->composing());
    EXPECT_EQ(field()->placeholder(), "Message bea");

    // Spaces only: refused, kept as typed, no error.
    QTest::keyClicks(field(), "   ");
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(field()->toPlainText(), "   ");
    EXPECT_EQ(view->draft(), "   ");
    EXPECT_TRUE(model().outbox().isEmpty());

    field()->clear();
    QTest::keyClicks(field(), "hello");
    QTest::keyClick(field(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(field(), "there");
    EXPECT_EQ(view->draft(), "hello\nthere");
    EXPECT_EQ(field()->shownLines(), 2);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(field()->toPlainText(), "");
    EXPECT_EQ(view->draft(), "");
    EXPECT_FALSE(drafts.hasDraft());
    EXPECT_TRUE(view->composing());
    ASSERT_EQ(model().outbox().size(), 1);
    EXPECT_EQ(model().outbox()[0].body, "hello\nthere");

    // An over-long draft stays and the model's limit shows in the hint line.
    const QString tooLong(4001, QLatin1Char('x'));
    field()->setPlainText(tooLong);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(view->draft(), tooLong);
    pane()->refresh();
    ASSERT_TRUE(model().error());
    EXPECT_FALSE(pane()->hint()->isHidden());
    EXPECT_EQ(static_cast<ElidedLabel*>(pane()->hint())->fullText(), *model().error());
    EXPECT_EQ(field()->shownLines(), ComposerField::maxLines);
}

// The compose box holds the field and its padding, and its prompt stands on the field's first
// baseline, whatever fixed-width face the machine sets the prompt in.
TEST_F(ThreadTest, TheComposePromptStandsOnTheFieldsFirstLine) {
    openChat();
    QWidget* box = field()->parentWidget();
    const auto* prompt = box->findChild<BaselineGlyph*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->font(), MessageRow::promptFont());
    for (const char* draft : {"", "one line", "two\nlines"}) {
        SCOPED_TRACE(draft);
        field()->setPlainText(QString::fromUtf8(draft));
        // The field's new height reaches the box through its layouts, one event each.
        EXPECT_TRUE(quorb::test::spinUntil([&] { return box->height() == field()->height() + 18; }))
            << box->height() << " for a field of " << field()->height();
        const QRect first = field()->cursorRect(QTextCursor(field()->document()));
        const qreal fieldBaseline = field()->viewport()->mapTo(box, first.topLeft()).y() +
                                    QFontMetricsF(field()->font()).ascent();
        EXPECT_DOUBLE_EQ(prompt->y() + prompt->baseline(), fieldBaseline);
    }
}

TEST_F(ThreadTest, ReplyEscapeAndTheBanner) {
    openChat(3);
    ThreadList* list = pane()->list();
    ASSERT_EQ(list->keys().size(), 3);
    MessageRow* row = list->row(list->keys().last());
    const auto items = row->menuItems();
    ASSERT_EQ(items.size(), 2);
    items[0].action(); // Reply
    ASSERT_TRUE(model().replyingTo());
    pane()->refresh();
    EXPECT_FALSE(pane()->replyBanner()->isHidden());
    EXPECT_EQ(pane()->replyText()->fullText(), "↳ replying to bea: line 2");
    EXPECT_TRUE(field()->hasFocus());

    EscapeWatch watch;
    view->installEventFilter(&watch);
    pane()->installEventFilter(&watch);
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(model().replyingTo());
    EXPECT_FALSE(watch.seen);
    // Nothing to cancel: the key passes on.
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_TRUE(watch.seen);
}

TEST_F(ThreadTest, ANewLastRowScrollsToTheEndAConfirmationDoesNot) {
    ThreadList list(Theme::standard());
    list.resize(500, 300);
    list.show();
    list.setRows(rows(0, 60), std::nullopt);
    list.view()->layoutNow();
    EXPECT_TRUE(list.atEnd());
    EXPECT_GT(list.scrollBar()->maximum(), 0);

    list.scrollBar()->setValue(200);
    QCoreApplication::processEvents();
    list.view()->layoutNow();
    const std::optional<QString> first = list.firstVisible();
    ASSERT_TRUE(first);
    const std::optional<int> offset = list.offset(*first);
    ASSERT_FALSE(list.atEnd());
    // The same keys, the last one confirmed by the service: nothing moves.
    QList<MessageRow::Data> confirmed = rows(0, 60);
    confirmed.last().m.status = "read";
    list.setRows(confirmed, std::nullopt);
    list.view()->layoutNow();
    EXPECT_EQ(list.firstVisible(), first);
    EXPECT_EQ(list.offset(*first), offset);
    EXPECT_FALSE(list.atEnd());
    // The typing line does not move the view either.
    list.setTyping(QStringLiteral("✻ Bea is typing…"));
    QCoreApplication::processEvents();
    list.view()->layoutNow();
    EXPECT_EQ(list.offset(*first), offset);
    // A new last key brings the view down, even scrolled up.
    list.setRows(rows(0, 61), std::nullopt);
    list.view()->layoutNow();
    EXPECT_TRUE(list.atEnd());
}

TEST_F(ThreadTest, OlderRowsKeepTheFirstVisibleRowStill) {
    ThreadList list(Theme::standard());
    list.resize(500, 300);
    list.show();
    int shown = 0;
    QObject::connect(&list, &ThreadList::pagingShown, [&] { ++shown; });
    list.setPaging(true);
    list.setRows(rows(100, 130), std::nullopt);
    list.view()->layoutNow();
    EXPECT_TRUE(list.atEnd());
    const int before = shown;
    list.scrollBar()->setValue(0);
    EXPECT_EQ(shown, before + 1); // each appearance asks once
    list.scrollBar()->setValue(1);
    EXPECT_EQ(shown, before + 1);
    for (int page = 0; page < 3; ++page) {
        const std::optional<QString> first = list.firstVisible();
        ASSERT_TRUE(first);
        const std::optional<int> offset = list.offset(*first);
        list.setRows(rows(100 - (page + 1) * 30, 130), std::nullopt);
        list.view()->layoutNow();
        EXPECT_EQ(list.offset(*first), offset) << page; // 0 px
    }
    // The indicator going away above keeps the rows in view still too.
    const std::optional<QString> first = list.firstVisible();
    ASSERT_TRUE(first);
    const std::optional<int> offset = list.offset(*first);
    list.setPaging(false);
    QCoreApplication::processEvents();
    list.view()->layoutNow();
    EXPECT_FALSE(list.paging());
    EXPECT_EQ(list.offset(*first), offset);
}

TEST_F(ThreadTest, ReadOnlyConversationHasNoComposer) {
    openChat(1);
    social().unfriend("ada", "bea");
    model().wake();
    ASSERT_TRUE(cycles(1));
    pane()->refresh();
    const auto record = model().conversation(chat);
    ASSERT_TRUE(record);
    ASSERT_FALSE(record->canSend);
    EXPECT_FALSE(pane()->readOnlyLine()->isHidden());
    EXPECT_FALSE(pane()->composerShown());
    EXPECT_TRUE(pane()->list()->row(pane()->list()->keys().first())->menuItems().size() == 1);
}

TEST_F(ThreadTest, EverySendShowsAtOncePendingThenSentWithEverythingBefore) {
    // A short and a long conversation, in a tall window.
    social().befriend("ada", "bea");
    social().befriend("ada", "cy");
    const QString shortChat = social().conversation("ada", "bea");
    const QString longChat = social().conversation("ada", "cy");
    social().post(shortChat, "bea", "hello there");
    for (int i = 0; i < 75; ++i)
        social().post(longChat, i % 3 ? "cy" : "ada", QStringLiteral("line %1").arg(i));
    social().historyPageSize = 75;
    makeView();
    view->resize(1000, 1300);
    view->show();
    ASSERT_TRUE(cycles(1));

    for (const auto& [id, earlier] : {std::pair{shortChat, 1}, std::pair{longChat, 75}}) {
        SCOPED_TRACE(earlier);
        model().setOpen(id);
        ASSERT_TRUE(quorb::test::spinUntil(
            [&] { return pane() && pane()->list()->keys().size() == earlier; }));
        QStringList expected;
        for (const QJsonObject& m : social().messages(id))
            expected.append(m.value("body").toString());
        ASSERT_TRUE(quorb::test::spinUntil([&] { return !lastSeen(pane()->list()).isEmpty(); }));

        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            const QString words = QStringLiteral("sent %1").arg(n);
            QTest::keyClicks(field(), words);
            QTest::keyClick(field(), Qt::Key_Return);
            expected.append(words);
            ThreadList* list = pane()->list();
            // At once, still pending: the next turns of the event loop draw it. Only posted
            // events run here, no socket's, so the stand-in (in this thread) cannot have
            // answered yet, however fast it is.
            for (int turn = 0; turn < 10 && lastSeen(list) != words; ++turn)
                QCoreApplication::sendPostedEvents();
            EXPECT_EQ(lastRow(list), (std::pair{words, true}));
            EXPECT_EQ(lastSeen(list), words);
            // Then sent, in the same place, with every earlier message still shown.
            EXPECT_TRUE(quorb::test::spinUntil([&] {
                return model().outbox().isEmpty() && lastRow(list) == std::pair{words, false} &&
                       lastSeen(list) == words;
            }));
            // The next sync cycle marks the earlier messages delivered and read.
            model().wake();
            ASSERT_TRUE(cycles(1));
            for (int turn = 0; turn < 3; ++turn) // the redraw and the layout it schedules
                QCoreApplication::processEvents();
            const QStringList shown = onScreenRows(list);
            if (earlier < 10) {
                EXPECT_EQ(onScreen(list), expected.join(QLatin1Char('\n')).toStdString());
            } else {
                EXPECT_GT(shown.size(), 20);
                EXPECT_EQ(onScreen(list), expected.mid(expected.size() - shown.size())
                                              .join(QLatin1Char('\n'))
                                              .toStdString());
            }
            EXPECT_TRUE(list->atEnd());
        }
        EXPECT_EQ(social().messages(id).size(), earlier + 3);
    }
}

TEST_F(ThreadTest, AtTheEndWhatGrowsAtTheBottomStaysInView) {
    openChat(40);
    view->resize(1000, 500);
    ThreadList* list = pane()->list();
    ASSERT_TRUE(quorb::test::spinUntil([&] { return list->atEnd() && !lastSeen(list).isEmpty(); },
                                       std::chrono::seconds(2)));
    ASSERT_GT(list->scrollBar()->maximum(), 0);

    // A message the service refuses for good: its failure line grows the last row.
    standIn.script("POST", "social/api/command",
                   standin::Reply::error(400, "bad_words", "Not these words."), 10);
    QTest::keyClicks(field(), "refused");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(quorb::test::spinUntil([&] {
        return !model().outbox().isEmpty() &&
               model().outbox()[0].state == OutboxItem::State::failed;
    }));
    const auto retryInView = [&] {
        MessageRow* row = list->row(list->keys().last());
        const QList<QAbstractButton*> buttons =
            row ? row->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
        return !buttons.isEmpty() && inView(list, buttons.first());
    };
    EXPECT_TRUE(quorb::test::spinUntil(retryInView, std::chrono::seconds(2)));
    EXPECT_EQ(lastSeen(list), "refused");

    // Then the peer starts typing below it.
    list->setTyping(QStringLiteral("✻ bea is typing…"));
    EXPECT_TRUE(
        quorb::test::spinUntil([&] { return inView(list, list->typingLine()) && retryInView(); },
                               std::chrono::seconds(2)));
    EXPECT_TRUE(list->atEnd());
}

TEST_F(ThreadTest, OlderPagesLoadWhileTheIndicatorIsInView) {
    social().historyPageSize = 4;
    openChat(14);
    view->resize(1000, 1300);
    // Pages of four fit the tall view: each one leaves the indicator in view, so the next
    // follows until the conversation's start.
    EXPECT_TRUE(quorb::test::spinUntil([&] { return model().threads().value(chat).size() == 14; }));
    EXPECT_FALSE(model().more().value(chat));
    EXPECT_TRUE(quorb::test::spinUntil([&] { return onScreenRows(pane()->list()).size() == 14; }));
    EXPECT_FALSE(pane()->list()->paging());
}

TEST_F(ThreadTest, TheTypingLineEndsAtItsExpiryWhateverTheServiceRepeats) {
    openChat(2);
    // The clock when the line showed and when it went.
    QList<std::pair<bool, double>> changes;
    VisibilityWatch watch([&](bool shown) { changes.append({shown, clock * 1000}); });
    pane()->list()->typingLine()->installEventFilter(&watch);
    const double until = (clock + 5) * 1000;
    social().setTyping("ada", chat, until);
    model().wake();
    ASSERT_TRUE(cycles(1));
    // The service keeps the entry past its time and repeats it on every cycle.
    EXPECT_TRUE(
        quorb::test::spinUntil([&] { return changes.size() == 2; }, std::chrono::seconds(2)));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes[0].first);
    EXPECT_LT(changes[0].second, until);
    EXPECT_FALSE(changes[1].first);
    EXPECT_GE(changes[1].second, until); // not before its time
    model().wake();
    ASSERT_TRUE(cycles(1));
    pane()->refresh();
    EXPECT_TRUE(pane()->list()->typingLine()->isHidden());
    EXPECT_EQ(changes.size(), 2);
}
