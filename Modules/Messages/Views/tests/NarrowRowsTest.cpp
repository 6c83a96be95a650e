// A message row is as tall as its words laid out at the row's width, at every width from the
// smallest window's up: every character of the words lies inside what the row paints, and a
// reply's quote line is cut with an ellipsis, not in the middle of a word.
#include "AsyncTest.h"
#include "ComposerField.h"
#include "ElidedLabel.h"
#include "Gallery.h"
#include "Inbox.h"
#include "MessageRow.h"
#include "MessageText.h"
#include "MessagesModel.h"
#include "MessagesRoute.h"
#include "MessagesView.h"
#include "MockSession.h"
#include "ModuleContext.h"
#include "TestHome.h"
#include "TextsInside.h"
#include "Theme.h"
#include "ThreadList.h"
#include "ThreadPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::messages;

namespace {

// The characters of the words that are not blanks.
int visibleCharacters(const QString& text) {
    int count = 0;
    for (const QChar c : text)
        count += !c.isSpace() && !c.isLowSurrogate() && c.unicode() != 0x200B;
    return count;
}

// How many characters of `words` lie (even in part) outside the area that the words' widget and
// every widget around it up to the row paint. -1 when the words are not all laid out.
int hiddenCharacters(MessageText* words, const QWidget& row) {
    QRectF painted(QPointF(0, 0), QSizeF(words->size()));
    for (const QWidget* around = words->parentWidget(); around;
         around = around == &row ? nullptr : around->parentWidget())
        painted &= QRectF(QPointF(words->mapFrom(around, QPoint(0, 0))), QSizeF(around->size()));
    const QList<QRectF> glyphs = words->glyphRects();
    if (glyphs.size() != visibleCharacters(words->text()))
        return -1;
    int hidden = 0;
    for (const QRectF& glyph : glyphs)
        hidden += !painted.adjusted(-0.01, -0.01, 0.01, 0.01).contains(glyph);
    return hidden;
}

// The same for the row's words.
int hiddenCharacters(MessageRow& row) {
    return hiddenCharacters(row.textLabel(), row);
}

// A quote line shows its whole text, or its start and an ellipsis, inside its own margins.
void expectQuoteElided(MessageRow& row) {
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        // Not a QObject of its own: found as the label it is.
        const auto* quote = dynamic_cast<const ElidedLabel*>(label);
        if (!quote || !quote->fullText().startsWith(QStringLiteral("↳ ")))
            continue;
        const QString shown = quote->text();
        EXPECT_LE(QFontMetricsF(quote->font()).horizontalAdvance(shown),
                  quote->contentsRect().width() + 0.5)
            << shown.toStdString();
        EXPECT_TRUE(shown == quote->fullText() || (shown.endsWith(QChar(0x2026)) &&
                                                   quote->fullText().startsWith(shown.chopped(1))))
            << shown.toStdString();
        EXPECT_LE(quote->mapTo(&row, QPoint(quote->width(), 0)).x(), row.width());
    }
}

// The places where a line of `words` breaks inside a word: between two characters with no
// break opportunity between them that are drawn on different lines.
QStringList brokenWords(MessageText& words) {
    const QString text = words.text();
    QList<qsizetype> shown; // the text position of each glyph rectangle
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSpace() && !c.isLowSurrogate() && c.unicode() != 0x200B)
            shown.append(i);
    }
    const QList<QRectF> glyphs = words.glyphRects();
    if (glyphs.size() != shown.size())
        return {QStringLiteral("(not all laid out)")};
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QStringList out;
    for (qsizetype n = 1; n < shown.size(); ++n) {
        bool opportunity = false;
        for (qsizetype at = shown[n - 1] + 1; at <= shown[n] && !opportunity; ++at) {
            breaks.setPosition(at);
            opportunity = breaks.isAtBoundary();
        }
        if (!opportunity && glyphs[n].top() != glyphs[n - 1].top())
            out << text.mid(shown[n - 1], 1) + QLatin1Char('|') + text.mid(shown[n], 1);
    }
    return out;
}

SMessage readMessage(const QString& author, const QString& body) {
    SMessage m;
    m.id = QStringLiteral("m1");
    m.author = author;
    m.body = body;
    m.at = 1.7e12;
    m.status = QStringLiteral("read");
    return m;
}

} // namespace

TEST(NarrowRows, EveryCharacterOfTheWordsShowsAtEveryWidth) {
    const QString bodies[] = {
        QStringLiteral("ok"),
        QStringLiteral("rematch in Word Duel? I've been practising"),
        QStringLiteral("rematch in Word Duel? I've been practising all week and I think I can "
                       "beat you now, so bring your best words and a lot of patience"),
        QStringLiteral("https://quorb.example/") + QString(120, QLatin1Char('x')),
        QStringLiteral("see ") + QString(60, QLatin1Char('a')) + QStringLiteral(" then"),
        QStringLiteral("one\ntwo\r\n\nthree"),
        QStringLiteral("\U0001F3B2\U0001F3B2\U0001F3B2 dice \U0001F3B2"),
        Inbox::replyBody(QStringLiteral("sure, see you there"), QStringLiteral("Bea"),
                         QStringLiteral("yes, after six, and bring the board and the timer")),
    };
    for (const QString& body : bodies) {
        for (const bool mine : {true, false}) {
            for (const bool first : {true, false}) {
                MessageRow::Data data;
                data.m =
                    readMessage(mine ? QStringLiteral("sub-ada") : QStringLiteral("sub-bea"), body);
                data.mine = mine;
                data.first = first;
                data.name = QStringLiteral("Beatrix Featherstonehaugh");
                data.separator = QStringLiteral("Yesterday");
                if (mine && first) {
                    data.m.status = QStringLiteral("failed");
                    data.error = QStringLiteral("Messages older than a day are not sent.");
                }
                // In a thread, as the list holds it: a row in a window could not be narrower
                // than it asks to be.
                QWidget thread;
                MessageRow row(data, Theme::standard(), &thread);
                thread.show();
                for (const int width : {75, 82, 96, 104, 140, 200, 320, 560, 900}) {
                    SCOPED_TRACE(QStringLiteral("%1 (%2%3) at %4")
                                     .arg(body, mine ? "own" : "other", first ? ", first" : "")
                                     .arg(width)
                                     .toStdString());
                    thread.resize(width, 2000);
                    row.setGeometry(0, 0, width, row.heightForWidth(width));
                    QCoreApplication::processEvents();
                    EXPECT_EQ(hiddenCharacters(row), 0);
                    expectQuoteElided(row);
                    quorb::test::expectTextsInside(row, row);
                    // The error of a failed message wraps as the words do.
                    for (MessageText* text : row.findChildren<MessageText*>())
                        EXPECT_EQ(hiddenCharacters(text, row), 0) << text->text().toStdString();
                    if (mine && first && body == bodies[1] && width < 100)
                        quorb::test::saveToGallery(
                            row.grab().toImage(),
                            QStringLiteral("messages-failed-row-%1").arg(width));
                }
            }
        }
    }
}

// In a thread as narrow as Messages leaves it (320 beside the sidebar, 357 in the smallest window
// with the sidebar folded away, and wider), an ordinary sentence breaks only between its words,
// whoever wrote it and however long their name: the name and the stamp give way first.
TEST(NarrowRows, AnOrdinarySentenceBreaksOnlyBetweenWords) {
    const QString sentences[] = {
        QStringLiteral(
            "I'll be late to the lecture, can you check the accessibility notes for me?"),
        QStringLiteral(
            "the internationalization of the accessibility settings is incomprehensible"),
        QStringLiteral("ok, see you"),
    };
    const QString names[] = {QStringLiteral("Ivo"),
                             QStringLiteral("Beatrix Featherstonehaugh-Wolfeschlegel")};
    // The thread's rows lie between its insets.
    constexpr int insets = 2 * 18;
    for (const QString& sentence : sentences) {
        for (const QString& name : names) {
            for (const bool mine : {true, false}) {
                MessageRow::Data data;
                data.m = readMessage(mine ? QStringLiteral("sub-ada") : QStringLiteral("sub-bea"),
                                     sentence);
                data.mine = mine;
                data.first = true;
                data.name = name;
                QWidget thread;
                MessageRow row(data, Theme::standard(), &thread);
                thread.show();
                for (const int width : {320, 357, 401, 480}) {
                    SCOPED_TRACE(QStringLiteral("%1 (%2) in a thread of %3")
                                     .arg(sentence, mine ? QStringLiteral("own") : name)
                                     .arg(width)
                                     .toStdString());
                    thread.resize(width - insets, 2000);
                    row.setGeometry(0, 0, width - insets, row.heightForWidth(width - insets));
                    QCoreApplication::processEvents();
                    EXPECT_EQ(brokenWords(*row.textLabel()), QStringList());
                    EXPECT_EQ(hiddenCharacters(row), 0);
                    quorb::test::expectTextsInside(row, row);
                }
            }
        }
    }
}

// The Messages screen of the offline service with its sample thread open, from the smallest
// window (whose thread pane is 125 points wide with the sidebar widened) up.
class SampleThread : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(1000, 480);
        view.show();
        ASSERT_TRUE(quorb::test::spinUntil([&] { return view.model().loaded(); }));
        view.model().setOpen(QStringLiteral("c1"));
        ASSERT_TRUE(quorb::test::spinUntil(
            [&] { return view.model().shown(QStringLiteral("c1")).size() == 3; }));
        // Drawn now rather than at the next turn of the event loop.
        view.refresh();
        view.pane()->refresh();
    }

    MockSession session{QSet<QString>{QStringLiteral("desk")}};
    MessagesRoute route;
    MessagesView view{
        ModuleContext(&session, Account(QStringLiteral("orvid"), QStringLiteral("Orvid"), {}, {}),
                      Theme::standard(), [] {}),
        route, nullptr};
};

TEST_F(SampleThread, IsWholeFromTheSmallestWindowUp) {
    // The header names the peer whole, down to a thread pane of 125 (a window of the least width
    // with the sidebar widened): the where-note gives way first, cut or whole, after the name.
    for (const int width : {398, 413, 560, 1000}) {
        SCOPED_TRACE(width);
        view.resize(width, 480);
        QCoreApplication::processEvents();
        const auto* title = static_cast<const ElidedLabel*>(view.pane()->title());
        const auto* note = static_cast<const ElidedLabel*>(view.pane()->note());
        EXPECT_EQ(title->text(), QStringLiteral("Ivo"));
        EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(title->text()),
                  title->contentsRect().width() + 0.5);
        ASSERT_FALSE(note->isHidden());
        EXPECT_GT(note->x(), title->geometry().right());
        EXPECT_LE(note->geometry().right(), view.pane()->width());
        EXPECT_TRUE(note->text() == note->fullText() ||
                    note->fullText().startsWith(note->text().chopped(1)))
            << note->text().toStdString();
    }
    auto* list = view.findChild<ThreadList*>();
    ASSERT_NE(list, nullptr);
    list->setTyping(QStringLiteral("✻ Ivo is typing…"));
    for (const int width : {398, 405, 413, 440, 480, 560, 720, 1000}) {
        SCOPED_TRACE(width);
        view.resize(width, 480);
        QCoreApplication::processEvents();
        list->view()->layoutNow();
        QWidget* viewport = list->view()->viewport();
        for (const QString& key : list->keys()) {
            list->view()->scrollToKey(key, WindowedList::Anchor::top);
            list->view()->layoutNow();
            MessageRow* row = list->row(key);
            ASSERT_NE(row, nullptr) << key.toStdString();
            SCOPED_TRACE(row->textLabel()->text().toStdString());
            EXPECT_EQ(hiddenCharacters(*row), 0);
            expectQuoteElided(*row);
            quorb::test::expectTextsInside(*row, *row);
            const QRect inView(row->mapTo(viewport, QPoint(0, 0)), row->size());
            EXPECT_GE(inView.left(), 0);
            EXPECT_LE(inView.right(), viewport->width() - 1);
        }
        list->scrollToEnd();
        list->view()->layoutNow();
        quorb::test::expectTextsInside(*viewport, *list->typingLine());
        quorb::test::saveToGallery(view.grab().toImage(),
                                   QStringLiteral("messages-thread-%1").arg(width));
    }
}

// The composer's placeholder keeps to the field's one line: whole, or its start and "…", never
// wrapped onto a second line that the field has no room to show.
TEST_F(SampleThread, ThePlaceholderKeepsToTheFieldsLine) {
    ComposerField* field = view.pane()->field();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->placeholder(), QStringLiteral("Message Ivo"));
    QWidget* box = field->parentWidget();
    for (const int width : {398, 405, 413, 440, 560, 1000}) {
        SCOPED_TRACE(width);
        view.resize(width, 480);
        QCoreApplication::processEvents();
        field->clearFocus(); // the caret stands on the first line
        ASSERT_EQ(field->shownLines(), 1);
        const QString shown = field->shownPlaceholder();
        EXPECT_TRUE(
            shown == field->placeholder() ||
            (shown.endsWith(QChar(0x2026)) && field->placeholder().startsWith(shown.chopped(1))))
            << shown.toStdString();
        EXPECT_LE(QFontMetricsF(field->font()).horizontalAdvance(shown),
                  field->viewport()->width());
        if (width == 398) {
            EXPECT_NE(shown, field->placeholder());
        }
        if (width == 1000) {
            EXPECT_EQ(shown, field->placeholder());
        }

        // Below the first line the field paints nothing over the box's fill.
        const QImage image = box->grab().toImage();
        const QRect area(field->viewport()->mapTo(box, QPoint(0, 0)), field->viewport()->size());
        const QRgb fill = image.pixel(area.right(), area.bottom());
        int inked = 0;
        for (int y = area.top() + QFontMetrics(field->font()).lineSpacing(); y <= area.bottom();
             ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                inked += image.pixel(x, y) != fill;
        }
        EXPECT_EQ(inked, 0);
        quorb::test::saveToGallery(image, QStringLiteral("messages-composer-%1").arg(width));
    }
}

// In the smallest window, the sidebar folded away, and in one tiled to half a 1366 screen: a
// sentence just sent breaks only between its words, and the composer's keys show whole, wrapped
// between their words, with an error below them.
TEST_F(SampleThread, AtTheSmallestWidthsASentenceAndTheKeysShowWhole) {
    const QString sentence =
        QStringLiteral("I'll be late to the lecture, can you check the accessibility notes?");
    ComposerField* field = view.pane()->field();
    ASSERT_NE(field, nullptr);
    field->setPlainText(sentence);
    view.send();
    ASSERT_TRUE(quorb::test::spinUntil(
        [&] { return view.model().shown(QStringLiteral("c1")).size() == 4; }));
    view.pane()->refresh();
    ThreadList* list = view.pane()->list();
    const QString key = list->keys().last();
    QLabel* keys = view.pane()->keys();
    const QString whole = QStringLiteral("Enter sends · Alt+Enter adds a line · right-click a "
                                         "message (or Menu / Shift+F10) to reply");
    for (const bool error : {false, true}) {
        view.model().setError(
            error ? std::optional<QString>(QStringLiteral("Couldn't load older messages."))
                  : std::nullopt);
        view.pane()->refresh();
        // The shell's width in the smallest window, and in half a 1366 screen, frames off.
        for (const int width : {630, 673}) {
            SCOPED_TRACE(
                QStringLiteral("%1%2").arg(width).arg(error ? ", error" : "").toStdString());
            view.resize(width, 440);
            QCoreApplication::processEvents();
            list->view()->layoutNow();
            MessageRow* row = list->row(key);
            ASSERT_NE(row, nullptr);
            ASSERT_EQ(row->textLabel()->text(), sentence);
            EXPECT_EQ(brokenWords(*row->textLabel()), QStringList());

            EXPECT_EQ(keys->text(), whole);
            EXPECT_TRUE(keys->isVisible());
            QWidget* composer = keys->parentWidget()->parentWidget();
            quorb::test::expectTextsInside(*view.pane(), *composer);
            EXPECT_LE(keys->mapTo(view.pane(), QPoint(0, keys->height())).y(),
                      view.pane()->height());
            if (error) {
                ElidedLabel* shown = view.pane()->hint();
                EXPECT_TRUE(shown->isVisible());
                EXPECT_EQ(shown->text(), shown->fullText());
                EXPECT_GE(shown->y(), keys->geometry().bottom());
            }
            quorb::test::saveToGallery(
                view.grab().toImage(),
                QStringLiteral("messages-narrow-%1%2").arg(width).arg(error ? "-error" : ""));
        }
    }
}
