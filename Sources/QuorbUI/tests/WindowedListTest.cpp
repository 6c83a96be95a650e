#include "WindowedList.h"

#include "AsyncTest.h"
#include "Gallery.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using quorb::test::saveToGallery;
using quorb::test::spinUntil;

namespace {

// Rows are selectable word-wrapped labels. With `fixed` heights the source tells each row's
// height; without, the list measures the bound label.
class LabelRows : public WindowedListSource {
public:
    QStringList order;
    QHash<QString, int> fixed;
    QHash<QString, QString> text;
    int binds = 0;
    // The rows whose height the list asked for.
    QSet<QString> asked;

    QStringList keys() const override { return order; }
    QWidget* createRow(const QString&, QWidget* parent) override {
        auto* label = new QLabel(parent);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }
    void bindRow(QWidget* row, const QString& key) override {
        ++binds;
        static_cast<QLabel*>(row)->setText(text.value(key, key));
    }
    int rowHeight(const QString& key, int) override {
        asked.insert(key);
        return fixed.value(key, -1);
    }
};

QString rowKey(const QString& prefix, int i) {
    return prefix + QString::number(i);
}

// Some words, more for some rows than others, so that wrapped heights vary.
QString wordsFor(int i) {
    return QStringLiteral("word ").repeated(3 + (i * 7) % 40) + QString::number(i);
}

class WindowedListTest : public ::testing::TestWithParam<bool> {
protected:
    LabelRows rows;
    std::unique_ptr<WindowedList> list;

    // `count` rows r0..; fixed heights of 20 + (i % 5) * 10 when `fixed`, unless set before.
    void make(int count, bool fixed, QSize size = QSize(400, 300)) {
        for (int i = 0; i < count; ++i)
            add(rows.order.size(), fixed, rowKey(QStringLiteral("r"), i));
        list = std::make_unique<WindowedList>(&rows);
        list->setPadding(QMargins(18, 12, 18, 12));
        list->resize(size);
        list->show();
        list->layoutNow();
    }
    void add(qsizetype at, bool fixed, const QString& key) {
        const int i = key.mid(1).toInt();
        rows.order.insert(at, key);
        if (fixed && !rows.fixed.contains(key))
            rows.fixed.insert(key, 20 + (i % 5) * 10);
        rows.text.insert(key, wordsFor(i));
    }
    int scroll() const { return list->verticalScrollBar()->value(); }
    int viewportHeight() const { return list->viewport()->height(); }
};

} // namespace

TEST_P(WindowedListTest, OlderRowsAboveKeepTheFirstVisibleRowStill) {
    make(300, GetParam());
    // Somewhere in the middle, with the first row in view cut by a few pixels.
    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r150"), WindowedList::Anchor::top));
    list->verticalScrollBar()->setValue(scroll() + 7);
    const QString first = list->firstVisibleKey();
    const QRect before = list->rowRect(first);
    ASSERT_LT(before.top(), 0);
    const QPoint widgetBefore = list->rowWidget(first)->pos();
    const int scrollBefore = scroll();

    // An older page: 50 rows above all the others.
    ListChange change;
    for (int i = 0; i < 50; ++i) {
        const QString key = rowKey(QStringLiteral("o"), i);
        rows.order.insert(i, key);
        if (GetParam())
            rows.fixed.insert(key, 33);
        rows.text.insert(key, wordsFor(i + 3));
        change.inserted.append(key);
    }
    list->applyChange(change);
    QCoreApplication::processEvents();

    EXPECT_EQ(list->firstVisibleKey(), first);
    EXPECT_EQ(list->rowRect(first), before);
    EXPECT_EQ(list->rowWidget(first)->pos(), widgetBefore);
    EXPECT_GT(scroll(), scrollBefore);
    EXPECT_EQ(list->keys(), rows.order);

    // A row just above it grows (streamed text): the first row in view still does not move.
    const QString above = rows.order[rows.order.indexOf(first) - 1];
    ASSERT_NE(list->rowWidget(above), nullptr) << "rows just out of view exist too";
    rows.text[above] += QStringLiteral(" more").repeated(80);
    if (GetParam())
        rows.fixed[above] = 140;
    list->applyChange(ListChange{{}, {}, {above}});
    QCoreApplication::processEvents();
    EXPECT_EQ(list->rowRect(first), before);
    EXPECT_EQ(list->rowWidget(first)->pos(), widgetBefore);

    // Every row changes at once (read marks on all of them), each a little taller.
    ListChange all;
    for (const QString& key : rows.order) {
        rows.text[key] += QStringLiteral(" seen").repeated(12);
        if (GetParam())
            rows.fixed[key] += 9;
        all.updated.append(key);
    }
    list->applyChange(all);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->firstVisibleKey(), first);
    EXPECT_EQ(list->rowRect(first).top(), before.top());
}

TEST_P(WindowedListTest, OlderRowsAtTheTopKeepTheFormerFirstRowInPlace) {
    make(40, GetParam());
    auto* progress = new QLabel(QStringLiteral("loading"));
    progress->setFixedHeight(24);
    list->setHeader(progress);
    list->layoutNow();
    list->verticalScrollBar()->setValue(0);
    const QRect before = list->rowRect(QStringLiteral("r0"));
    ASSERT_EQ(before.top(), 12 + 24);

    ListChange change;
    for (int i = 0; i < 20; ++i) {
        const QString key = rowKey(QStringLiteral("o"), i);
        rows.order.insert(i, key);
        change.inserted.append(key);
    }
    list->applyChange(change);
    list->layoutNow();
    EXPECT_EQ(list->rowRect(QStringLiteral("r0")), before);
    EXPECT_FALSE(list->atTop());
}

TEST_P(WindowedListTest, ScrollToKeyPlacesTheRowAtTheAnchor) {
    make(500, GetParam());
    const int vh = viewportHeight();
    struct Case {
        const char* key;
        WindowedList::Anchor anchor;
    };
    for (const Case c :
         {Case{"r250", WindowedList::Anchor::top}, Case{"r10", WindowedList::Anchor::center},
          Case{"r400", WindowedList::Anchor::bottom}}) {
        const QString key = QString::fromLatin1(c.key);
        ASSERT_TRUE(list->scrollToKey(key, c.anchor)) << c.key;
        const QRect rect = list->rowRect(key);
        switch (c.anchor) {
        case WindowedList::Anchor::top:
            EXPECT_EQ(rect.top(), 0) << c.key;
            break;
        case WindowedList::Anchor::center:
            EXPECT_LE(std::abs(rect.center().y() - vh / 2), 1) << c.key;
            break;
        case WindowedList::Anchor::bottom:
            EXPECT_EQ(rect.bottom() + 1, vh) << c.key;
            break;
        }
        ASSERT_NE(list->rowWidget(key), nullptr);
        EXPECT_EQ(list->rowWidget(key)->geometry(), rect) << c.key;
    }
    // Near the ends the position is clamped to the content.
    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r0"), WindowedList::Anchor::bottom));
    EXPECT_EQ(scroll(), 0);
    EXPECT_EQ(list->rowRect(QStringLiteral("r0")).top(), 12);
    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r499"), WindowedList::Anchor::top));
    EXPECT_EQ(scroll(), list->verticalScrollBar()->maximum());
    EXPECT_TRUE(list->atBottom());
    EXPECT_FALSE(list->scrollToKey(QStringLiteral("nowhere"), WindowedList::Anchor::top));

    // A row not laid out yet can be the target at once.
    add(0, GetParam(), QStringLiteral("r777"));
    list->applyChange(ListChange{{}, {QStringLiteral("r777")}, {}});
    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r777"), WindowedList::Anchor::top));
    EXPECT_EQ(list->rowRect(QStringLiteral("r777")).top(), 0);
    EXPECT_EQ(list->keys(), rows.order);

    // Animated, it lands on the same place.
    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r120"), WindowedList::Anchor::top, true));
    ASSERT_TRUE(spinUntil([&] { return list->rowRect(QStringLiteral("r120")).top() == 0; }));
}

TEST_P(WindowedListTest, FollowsNewRowsOnlyWhileAtTheBottom) {
    make(100, GetParam());
    ASSERT_TRUE(list->atBottom()) << "a list opens at its bottom";
    ASSERT_EQ(scroll(), list->verticalScrollBar()->maximum());
    QSignalSpy bottom(list.get(), &WindowedList::atBottomChanged);

    add(rows.order.size(), GetParam(), QStringLiteral("r100"));
    list->applyChange(ListChange{{}, {QStringLiteral("r100")}, {}});
    list->layoutNow();
    EXPECT_TRUE(list->atBottom());
    EXPECT_EQ(scroll(), list->verticalScrollBar()->maximum());
    EXPECT_EQ(list->rowRect(QStringLiteral("r100")).bottom() + 1, viewportHeight() - 12 - 1);
    EXPECT_EQ(bottom.count(), 0);

    // Scrolled up by hand: arrivals leave the position alone.
    list->verticalScrollBar()->setValue(scroll() - 200);
    ASSERT_FALSE(list->atBottom());
    ASSERT_EQ(bottom.count(), 1);
    const QString first = list->firstVisibleKey();
    const QRect before = list->rowRect(first);
    add(rows.order.size(), GetParam(), QStringLiteral("r101"));
    list->applyChange(ListChange{{}, {QStringLiteral("r101")}, {}});
    list->layoutNow();
    EXPECT_EQ(list->rowRect(first), before);
    EXPECT_FALSE(list->atBottom());

    // Back at the bottom by hand: the marker comes on screen.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_TRUE(list->atBottom());
    ASSERT_EQ(bottom.count(), 2);
    EXPECT_TRUE(bottom.last().first().toBool());

    // An owner with its own rules: the list does not follow, the owner scrolls.
    list->setFollowsBottom(false);
    add(rows.order.size(), GetParam(), QStringLiteral("r102"));
    list->applyChange(ListChange{{}, {QStringLiteral("r102")}, {}});
    list->layoutNow();
    EXPECT_FALSE(list->atBottom());
    list->scrollToBottom();
    EXPECT_TRUE(list->atBottom());
    EXPECT_EQ(list->rowRect(QStringLiteral("r102")).bottom() + 1, viewportHeight() - 12 - 1);

    // The view shrinks and grows back under it (a compose bar growing): the end stays in view.
    for (const int height : {180, 300}) {
        list->resize(list->width(), height);
        EXPECT_TRUE(list->atBottom()) << height;
        EXPECT_EQ(list->rowRect(QStringLiteral("r102")).bottom() + 1, viewportHeight() - 12 - 1)
            << height;
    }
}

TEST_P(WindowedListTest, ABottomWidthChangeStaysAtTheBottomElseKeepsTheFirstRow) {
    make(200, GetParam());
    QSignalSpy widths(list.get(), &WindowedList::rowWidthChanged);
    list->resize(260, 300);
    EXPECT_TRUE(list->atBottom());
    EXPECT_EQ(scroll(), list->verticalScrollBar()->maximum());
    ASSERT_EQ(widths.count(), 1);

    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r90"), WindowedList::Anchor::top));
    list->resize(420, 260);
    EXPECT_EQ(list->firstVisibleKey(), QStringLiteral("r90"));
    EXPECT_EQ(list->rowRect(QStringLiteral("r90")).top(), 0);
}

INSTANTIATE_TEST_SUITE_P(Heights, WindowedListTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Told" : "Measured"; });

TEST_F(WindowedListTest, ShortContentSitsAtTheBottom) {
    make(3, true);
    EXPECT_EQ(scroll(), 0);
    EXPECT_EQ(list->rowRect(QStringLiteral("r2")).bottom() + 1, viewportHeight() - 12 - 1);
    EXPECT_TRUE(list->atBottom());
    EXPECT_TRUE(list->atTop());
    saveToGallery(list->grab().toImage(), QStringLiteral("WindowedListShort"));
}

TEST_F(WindowedListTest, OnlyRowsNearTheViewportHaveWidgets) {
    make(10000, false);
    const int afterOpen = list->createdRows();
    EXPECT_GT(afterOpen, 0);
    EXPECT_LT(afterOpen, 60) << "rows were made for far more than the viewport";
    int live = 0;
    for (const QString& key : rows.order)
        live += list->rowWidget(key) ? 1 : 0;
    EXPECT_LT(live, 40);

    // Through the whole list a page at a time: widgets are reused, not made anew.
    QScrollBar* bar = list->verticalScrollBar();
    for (int value = bar->maximum(); value > 0; value -= bar->pageStep())
        bar->setValue(value);
    bar->setValue(0);
    EXPECT_EQ(list->firstVisibleKey(), QStringLiteral("r0"));
    EXPECT_LT(list->createdRows(), 80);
    saveToGallery(list->grab().toImage(), QStringLiteral("WindowedListTop"));
}

// Measuring a row can cost as much as a long message's layout: rows far taller than guessed
// push the others out of the view instead of drawing them into the measuring.
TEST_F(WindowedListTest, RowsTallerThanGuessedAreMeasuredOnlyWhereTheViewIs) {
    const QStringList tall{"r55", "r56", "r57", "r58", "r59"};
    for (const QString& key : tall)
        rows.fixed.insert(key, 2000);
    make(60, true);
    EXPECT_TRUE(list->atBottom());
    EXPECT_EQ(list->firstVisibleKey(), QStringLiteral("r59"));
    EXPECT_EQ(QSet<QString>(tall.begin(), tall.end()) & rows.asked, QSet<QString>{"r59"});

    // Brought to the top of the view, a row is measured with its neighbours as far as they
    // reach into the view and half a view beyond.
    rows.asked.clear();
    ASSERT_TRUE(list->scrollToKey(QStringLiteral("r56"), WindowedList::Anchor::top));
    EXPECT_EQ(list->rowRect(QStringLiteral("r56")).top(), 0);
    EXPECT_EQ(QSet<QString>(tall.begin(), tall.end()) & rows.asked, (QSet<QString>{"r55", "r56"}));
}

TEST_F(WindowedListTest, ABurstOfChangesIsLaidOutOnce) {
    make(300, false);
    const int passes = list->layoutPasses();
    const int binds = rows.binds;
    const QStringList visible = [&] {
        QStringList out;
        for (const QString& key : rows.order)
            if (list->rowWidget(key))
                out.append(key);
        return out;
    }();
    ASSERT_FALSE(visible.isEmpty());
    for (int i = 0; i < 50; ++i) {
        const QString& key = visible[i % visible.size()];
        rows.text[key] = wordsFor(i);
        list->applyChange(ListChange{{}, {}, {key}});
    }
    EXPECT_EQ(list->layoutPasses(), passes) << "nothing is laid out before the loop turns";
    QCoreApplication::processEvents();
    EXPECT_EQ(list->layoutPasses(), passes + 1);
    EXPECT_LE(rows.binds - binds, visible.size() + 10) << "each shown row is bound once";
    EXPECT_TRUE(list->atBottom());
}

TEST_F(WindowedListTest, FollowsRemovalsUpdatesAndResets) {
    make(50, true);
    // A row that grows pushes the rows below it; at the bottom the bottom stays.
    rows.fixed[QStringLiteral("r45")] = 200;
    list->applyChange(ListChange{{}, {}, {QStringLiteral("r45")}});
    list->layoutNow();
    EXPECT_EQ(list->rowRect(QStringLiteral("r45")).height(), 200);
    EXPECT_TRUE(list->atBottom());

    rows.order.removeAll(QStringLiteral("r49"));
    rows.order.removeAll(QStringLiteral("r3"));
    list->applyChange(ListChange{{QStringLiteral("r49"), QStringLiteral("r3")}, {}, {}});
    list->layoutNow();
    EXPECT_EQ(list->keys(), rows.order);
    EXPECT_EQ(list->rowWidget(QStringLiteral("r49")), nullptr);

    // A change that does not lead to the list (a key it never held) makes it read the list.
    rows.order.append(QStringLiteral("r60"));
    rows.fixed.insert(QStringLiteral("r60"), 30);
    list->applyChange(ListChange{{QStringLiteral("ghost")}, {QStringLiteral("r60")}, {}});
    list->layoutNow();
    EXPECT_EQ(list->keys(), rows.order);

    // A list holding a key twice shows it once.
    rows.order = {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r1")};
    list->reset();
    list->layoutNow();
    EXPECT_EQ(list->keys(), (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
}

TEST_F(WindowedListTest, TellsTheTopHoverAndContextMenuOfRows) {
    make(100, true);
    auto* progress = new QLabel(QStringLiteral("loading"));
    progress->setFixedHeight(24);
    list->setHeader(progress);
    QSignalSpy top(list.get(), &WindowedList::topReached);
    list->layoutNow();
    EXPECT_EQ(top.count(), 0);
    list->verticalScrollBar()->setValue(0);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(progress->geometry().top(), 12);
    list->verticalScrollBar()->setValue(100);
    list->verticalScrollBar()->setValue(5);
    EXPECT_EQ(top.count(), 2) << "again only after it left the screen";
    list->verticalScrollBar()->setValue(0);
    EXPECT_EQ(top.count(), 2);

    // A hidden header takes no room.
    progress->hide();
    list->layoutNow();
    EXPECT_EQ(list->rowRect(QStringLiteral("r0")).top(), 12);

    QSignalSpy hovered(list.get(), &WindowedList::hoveredKeyChanged);
    QWidget* a = list->rowWidget(QStringLiteral("r1"));
    QWidget* b = list->rowWidget(QStringLiteral("r2"));
    ASSERT_TRUE(a && b);
    QEnterEvent enterA(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(a, &enterA);
    QEnterEvent enterB(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(b, &enterB);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(a, &leave);
    EXPECT_EQ(list->hoveredKey(), QStringLiteral("r2")) << "leaving a row no longer hovered";
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_EQ(list->hoveredKey(), QString());
    ASSERT_EQ(hovered.count(), 3);

    QSignalSpy menu(list.get(), &WindowedList::contextMenuRequested);
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(300, 200));
    QCoreApplication::sendEvent(b, &request);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.first().at(0).toString(), QStringLiteral("r2"));
    EXPECT_EQ(menu.first().at(1).toPoint(), QPoint(300, 200));
}

TEST_F(WindowedListTest, TextInRowsStaysSelectable) {
    make(30, false);
    auto* label = qobject_cast<QLabel*>(list->rowWidget(QStringLiteral("r29")));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->isVisible());
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(8, label->height() / 2));
    EXPECT_TRUE(label->hasSelectedText());
}
