/*
 * Builds message rows in memory, hands them to a TranscriptRow and checks the text, height and
 * pixels that come out. Most checks follow one path: construct or bind a row, ask heightForWidth,
 * give the widget that size, show it, let pending events run, then read its geometry. Recycling is
 * judged by comparison, since a row bound to several messages in turn must agree with one
 * constructed for the last message alone. The Markdown caches are shared by the whole process, so
 * the tests that inspect parsing or feed in huge texts clear them first. The last test writes a
 * picture for the eye and asserts little.
 */
#include "TranscriptRow.h"
#include "WidgetPicture.h"

#include "Accessibility.h"
#include "ActivityView.h"
#include "BaselineGlyph.h"
#include "Gallery.h"
#include "MDCache.h"
#include "MDShown.h"
#include "MarkdownText.h"
#include "MarkdownView.h"
#include "PlainButton.h"
#include "ReduceMotion.h"
#include "ShownText.h"
#include "TextBound.h"
#include "TextPaint.h"
#include "TextsInside.h"
#include "Theme.h"
#include "TodoList.h"
#include "WorkingLine.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace quorb;
using namespace quorb::desk;

namespace {

// Without a delivery the message carries none, as for the lead's messages here. Tests that need a
// separator, a reply target or a row that is not the first change the returned copy before binding
// it.
DeskRow transcriptRow(const QString& id, const QString& speaker, const QString& text,
                      std::optional<Delivery> delivery = {}) {
    // The time is fixed so that results do not depend on the clock; ToolTipTime expects this same
    // number.
    DeskMessage message(id, speaker, text, 1'780'000'000.0);
    message.delivery = delivery;
    return DeskRow{message, std::nullopt, true, true};
}

// Even steps are Bash and odd ones Read, and the last step is the one still running. Six steps
// give Bash three times and Read three times, with line counts 0, 4, 8, 12, 16 and 20, and the
// running one is a Read. Zero steps give an activity with no tools.
DeskActivity transcriptActivity(int steps) {
    DeskActivity activity;
    for (int i = 0; i < steps; ++i) {
        DeskTool tool;
        tool.id = QString::number(i);
        tool.name = i % 2 ? QStringLiteral("Read") : QStringLiteral("Bash");
        tool.label = i % 2 ? QStringLiteral("Sources/App/main.cpp") : QStringLiteral("make -j3");
        tool.state = i == steps - 1 ? QStringLiteral("running") : QStringLiteral("done");
        tool.lines = 4 * i;
        activity.tools << tool;
        activity.counts[tool.name] += 1;
    }
    return activity;
}

// Sets both the kind and the activity, because a row with just one of them gets the ordinary lead
// look (see ChoosesItsLook). Each row made here has the id "act", so a test that wants a second,
// different message must change its key.
DeskRow transcriptActivityRow(int steps) {
    DeskRow row = transcriptRow(QStringLiteral("act"), QStringLiteral("Claude"), QString());
    row.message.kind = QStringLiteral("activity");
    row.message.activity = transcriptActivity(steps);
    return row;
}

// Long enough to take more lines at 260 pixels than at 900, and with bold and code in it so that
// measuring has to deal with mixed fonts.
const QString longText = QStringLiteral(
    "The build is green again: I moved the **parser** out of the view, kept every `span` and "
    "reran the tests twice so that nothing is left flaky before the release.");

} // namespace

// The speaker is matched with its case: "Claude" is the lead, "claude" is a person. The activity
// look needs the kind "activity" and an activity together; a lead message with the kind alone, or
// with an activity under another kind, falls back to the lead look.
TEST(TranscriptRow, ChoosesItsLook) {
    const Theme& theme = Theme::standard();
    struct Case {
        const char* speaker;
        const char* kind;
        bool activity;
        TranscriptRow::Look look;
    };
    const Case cases[] = {
        {"Claude", nullptr, false, TranscriptRow::Look::claude},
        {"claude", nullptr, false, TranscriptRow::Look::person},
        {"Orvid", nullptr, false, TranscriptRow::Look::person},
        {"Claude", "activity", true, TranscriptRow::Look::activity},
        {"Claude", "activity", false, TranscriptRow::Look::claude},
        {"Claude", "note", true, TranscriptRow::Look::claude},
    };
    for (const Case& c : cases) {
        DeskRow row = transcriptRow(QStringLiteral("m"), QString::fromLatin1(c.speaker),
                                    QStringLiteral("hi"));
        // A null kind leaves the message's own default in place, so the first three cases also
        // cover that default.
        if (c.kind)
            row.message.kind = QString::fromLatin1(c.kind);
        if (c.activity)
            row.message.activity = transcriptActivity(2);
        TranscriptRow view(row, std::nullopt, false, 0, false, theme);
        EXPECT_EQ(view.look(), c.look) << c.speaker << " " << (c.kind ? c.kind : "");
    }
}

// Takes one reply through its states by binding the same row again, so each expectation also shows
// that the text of the state before has been replaced.
TEST(TranscriptRow, PersonQuoteNameAndMark) {
    const Theme& theme = Theme::standard();
    DeskRow reply = transcriptRow(QStringLiteral("r"), QStringLiteral("Orvid"),
                                  QStringLiteral("yes"), Delivery::sending);
    reply.message.replyTo = QStringLiteral("target");
    QStringList quoted;
    // The message names a reply target but no target message is passed, which is how a reply to
    // something no longer at hand arrives. The third argument marks the message as one's own, and
    // that leaves the name empty.
    TranscriptRow row(reply, std::nullopt, true, 0, false, theme,
                      [&](const QString& id) { quoted << id; });
    EXPECT_EQ(row.quoteText(), QStringLiteral("↳ an earlier message"));
    // The click reports the id from replyTo, so it works even when the quoted message itself was
    // not found.
    row.clickQuote();
    EXPECT_EQ(quoted, QStringList{QStringLiteral("target")});
    EXPECT_EQ(row.nameText(), QString());
    EXPECT_EQ(row.markText(), QStringLiteral("sending…"));
    EXPECT_DOUBLE_EQ(row.bubbleOpacity(), 0.7);

    struct Case {
        const char* text;
        const char* shown;
    };
    // The quote takes the first line that has text, so "\n\nfirst line\nsecond" gives "first
    // line". With no such line the speaker and the colon remain, including the space after it.
    const Case cases[] = {
        {"", "↳ Claude: "},
        {"\n\n", "↳ Claude: "},
        {"\n\nfirst line\nsecond", "↳ Claude: first line"},
    };
    for (const Case& c : cases) {
        DeskMessage target(QStringLiteral("target"), QStringLiteral("Claude"),
                           QString::fromLatin1(c.text));
        row.bind(reply, target, true);
        EXPECT_EQ(row.quoteText(), QString::fromUtf8(c.shown));
    }

    // Going from sending to queued must change the mark and also bring the opacity back from 0.7
    // to 1.0; a row that set the opacity just for sending would stay faded.
    reply.message.delivery = Delivery::queued;
    row.bind(reply, std::nullopt, true);
    EXPECT_EQ(row.markText(), QStringLiteral("queued"));
    EXPECT_DOUBLE_EQ(row.bubbleOpacity(), 1.0);

    // Somebody else's message: the name shows, no mark, no quote line.
    TranscriptRow other(
        transcriptRow(QStringLiteral("o"), QStringLiteral("Belmo"), QStringLiteral("hello")),
        std::nullopt, false, 0, false, theme);
    EXPECT_EQ(other.nameText(), QStringLiteral("Belmo"));
    EXPECT_EQ(other.markText(), QString());
    EXPECT_EQ(other.quoteText(), QString());
}

// A speaker's name of a megabyte without a space, from the service: the bubble's name, its name
// for a screen reader and a reply's quote show the name's first line, cut to one line's worth, and
// the bubble keeps to its row.
TEST(TranscriptRow, ASpeakersLongNameShowsItsFirstLineBounded) {
    Accessibility::install();
    const Theme& theme = Theme::standard();
    // 1 << 20 is 1,048,576 characters with no place to break between words.
    const QString huge(1 << 20, u'b');
    const QString speaker = huge + QStringLiteral("\nsecond line");
    const QString shown = TextBound::name(speaker);
    // Pins down the expected text first, since the later checks compare against it: the first
    // maxLineChars characters plus one "…", and nothing of the second line. If this fails, the
    // rest would mean nothing, so the test stops.
    ASSERT_EQ(shown, huge.left(TextBound::maxLineChars) + QStringLiteral("…"));

    DeskRow message = transcriptRow(QStringLiteral("o"), speaker, QStringLiteral("hello"));
    message.message.replyTo = QStringLiteral("target");
    const DeskMessage target(QStringLiteral("target"), speaker, QStringLiteral("lunch?"));
    // Declared before the row so that it is destroyed after it. The row is on the stack and later
    // becomes a child of the list; if the list went first, it would delete a child that was never
    // allocated with new.
    QWidget list;
    TranscriptRow row(message, target, false, 0, false, theme);
    EXPECT_EQ(row.nameText(), shown);
    EXPECT_EQ(row.quoteText(), QStringLiteral("↳ ") + shown + QStringLiteral(": lunch?"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name),
              shown + QStringLiteral(": hello"));
    // Comparing the whole list of names also proves that the quote is the one PlainButton in the
    // row.
    QStringList quoteNames;
    for (const PlainButton* quote : row.findChildren<PlainButton*>())
        quoteNames << quote->accessibleName();
    EXPECT_EQ(quoteNames,
              QStringList{QStringLiteral("Go to ") + shown + QStringLiteral("'s message: lunch?")});

    // In a list, as the conversation holds it.
    row.setParent(&list);
    list.show();
    for (const int width : {240, 560}) {
        SCOPED_TRACE(width);
        list.resize(width, 400);
        // The list has no layout, so the row is placed by hand at the height it asks for.
        row.setGeometry(0, 0, width, row.heightForWidth(width));
        // Layout requests are posted as events, so positions are settled once these have been
        // handled.
        QApplication::processEvents();
        test::expectTextsInside(row, row);
    }
}

// A person's bubble holds its words and padding, whatever fixed-width face the machine sets the
// prompt in, and the prompt stands on the words' first baseline.
TEST(TranscriptRow, ABubbleIsAsTallAsItsWordsAndThePromptStandsOnThem) {
    const Theme& theme = Theme::standard();
    for (const bool mine : {true, false}) {
        for (const QString& text : {QStringLiteral("yes"), longText}) {
            const int width = 600;
            SCOPED_TRACE(
                QStringLiteral("%1: %2").arg(mine ? "own" : "other", text.left(10)).toStdString());
            // The short text fits on one line and the long one wraps at this width, so both a
            // single-line and a taller bubble are measured.
            const DeskRow data =
                transcriptRow(QStringLiteral("m"), QStringLiteral("Orvid"), text, Delivery::read);
            TranscriptRow row(data, std::nullopt, mine, 0, false, theme);
            row.resize(width, row.heightForWidth(width));
            row.show();
            QApplication::processEvents();
            const auto* words = row.lookWidget()->findChild<MarkdownText*>();
            // The next lines follow this pointer, so a missing widget has to end the test here.
            ASSERT_NE(words, nullptr);
            const QWidget* bubble = words->parentWidget();
            // The padding above and below adds up to 14 pixels, whatever the text: words 40 pixels
            // high need a bubble of 54.
            EXPECT_EQ(bubble->height(), words->height() + 14);
            const auto* prompt = bubble->findChild<BaselineGlyph*>();
            ASSERT_NE(prompt, nullptr);
            // QFontInfo tells which family is really in use after font matching, where the font
            // itself would just repeat the family asked for.
            EXPECT_EQ(QFontInfo(prompt->font()).family(), Theme::codeFamily());
            // Both sides are measured from the top of the bubble. The words' first baseline lies
            // below their top margin by the ascent of the body font, not of the prompt's font, so
            // a code face with another ascent must be moved to fit.
            EXPECT_DOUBLE_EQ(prompt->y() + prompt->baseline(),
                             words->y() + words->contentsMargins().top() +
                                 QFontMetricsF(theme.body).ascent());
        }
    }
}

// A parent layout asks for heights before anything is visible, so the first half never shows the
// row. The second half shows that those early answers hold once the row is laid out.
TEST(TranscriptRow, HeightAtTwoWidthsWithoutShowing) {
    const Theme& theme = Theme::standard();
    for (const QString& speaker : {QStringLiteral("Claude"), QStringLiteral("Orvid")}) {
        SCOPED_TRACE(speaker.toStdString());
        DeskRow data = transcriptRow(QStringLiteral("m"), speaker, longText, std::nullopt);
        data.separator = QStringLiteral("Today 9:40");
        TranscriptRow row(data, std::nullopt, false, 0, false, theme);
        const int narrow = row.heightForWidth(260);
        const int wide = row.heightForWidth(900);
        EXPECT_GT(narrow, wide);
        EXPECT_GT(wide, 30);
        // 260 was asked before 900, so a row that remembered just its latest width would have to
        // measure again here and the count would rise.
        const int measured = row.measureCount();
        EXPECT_EQ(row.heightForWidth(260), narrow);
        EXPECT_EQ(row.measureCount(), measured);

        // Laid out at that width, the message ends at the height the row announced.
        for (const int width : {260, 900}) {
            // A new row for each width, so that nothing laid out at the other width can help or
            // disturb it.
            TranscriptRow shown(data, std::nullopt, false, 0, false, theme);
            const int height = shown.heightForWidth(width);
            shown.resize(width, height);
            shown.show();
            QApplication::processEvents();
            // QRect::bottom() is the last row of pixels inside, one less than top plus height: a
            // widget at 0 that is 200 high has its bottom at 199. Hence the + 1.
            EXPECT_EQ(shown.lookWidget()->geometry().bottom() + 1, height) << width;
            EXPECT_EQ(height, width == 260 ? narrow : wide);
        }
    }
}

// A lead message of blocks that do not wrap (code, a table) still measures its blocks.
TEST(TranscriptRow, ALeadMessageOfCodeOrATableAloneIsAsTallAsItsBlocks) {
    const Theme& theme = Theme::standard();
    for (const QString& text :
         {QStringLiteral("```\nx\ny\n```"), QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"),
          QStringLiteral("```\nx\n```\n| a |")}) {
        SCOPED_TRACE(text.toStdString());
        const DeskRow data = transcriptRow(QStringLiteral("m"), QStringLiteral("Claude"), text);
        TranscriptRow row(data, std::nullopt, false, 0, false, theme);
        const int height = row.heightForWidth(600);
        // The row has to be higher than its Markdown alone. A row that ignored blocks without
        // height-for-width would fall short of this.
        EXPECT_GT(height, MarkdownView(text, theme).sizeHint().height());
        row.resize(600, height);
        row.show();
        QApplication::processEvents();
        const QWidget* last = row.lookWidget()->findChild<MarkdownView*>()->blockViews().last();
        // Maps the point just below the last block into the row. Equal to the height is still
        // inside, as the block's last pixel is one above that point.
        EXPECT_LE(last->mapTo(&row, QPoint(0, last->height())).y(), height);
    }
}

// The revision and the measure count are the evidence: both must stand still when the same content
// is bound again, and the revision must grow when the content differs.
TEST(TranscriptRow, RebindingOnlyLaysOutWhatChanged) {
    const Theme& theme = Theme::standard();
    const DeskRow lead = transcriptRow(QStringLiteral("a"), QStringLiteral("Claude"), longText);
    TranscriptRow row(lead, std::nullopt, false, 0, false, theme);
    const int height = row.heightForWidth(400);
    const quint64 revision = row.revision();
    // Kept to check that binding the same message again leaves the very same widget in place
    // instead of building another.
    const QWidget* markdown = row.lookWidget();
    const int measured = row.measureCount();

    // The same row again, moved and lit: nothing to lay out.
    row.bind(lead, std::nullopt, false, 12, true);
    // The changed shift of 12 and the highlight are not content, so heights kept by a caller under
    // this revision stay valid.
    EXPECT_EQ(row.revision(), revision);
    EXPECT_EQ(row.heightForWidth(400), height);
    EXPECT_EQ(row.measureCount(), measured);
    EXPECT_EQ(row.lookWidget(), markdown);

    // Recycled for another message and back: the heights match a fresh row's.
    DeskRow person = transcriptRow(QStringLiteral("b"), QStringLiteral("Orvid"),
                                   QStringLiteral("short"), Delivery::read);
    person.first = false;
    row.bind(person, std::nullopt, true);
    EXPECT_GT(row.revision(), revision);
    TranscriptRow fresh(person, std::nullopt, true, 0, false, theme);
    EXPECT_EQ(row.heightForWidth(400), fresh.heightForWidth(400));
    row.bind(lead, std::nullopt, false);
    // Back to the first message after a person's: the height must be the original one, with
    // nothing left over from the other look.
    EXPECT_EQ(row.heightForWidth(400), height);

    // The flash border is always laid out: turning it on moves nothing.
    TranscriptRow lit(person, std::nullopt, true, 0, false, theme);
    const int unlit = lit.heightForWidth(300);
    lit.setHighlighted(true);
    EXPECT_TRUE(lit.borderVisible());
    EXPECT_EQ(lit.heightForWidth(300), unlit);
}

// The list recycles a row for messages of every shape: each must then read, measure and look
// exactly as a new row made for it.
TEST(TranscriptRow, ARecycledRowShowsExactlyTheNewMessage) {
    const Theme& theme = Theme::standard();
    const auto lead = [](const char* id, const char* text) {
        return transcriptRow(QString::fromLatin1(id), QStringLiteral("Claude"),
                             QString::fromUtf8(text));
    };
    DeskRow person = transcriptRow(QStringLiteral("p"), QStringLiteral("Orvid"),
                                   QStringLiteral("A *short* one"), Delivery::read);
    person.first = false;
    DeskRow longPerson = transcriptRow(QStringLiteral("q"), QStringLiteral("Belmo"), longText);
    longPerson.separator = QStringLiteral("Today 9:40");
    // The order matters, as each row inherits whatever the one before left behind: lists give way
    // to code, code to a table, the lead to a person and back. "a" and "e" hold the same text
    // under different ids, with five other messages between them.
    const QList<DeskRow> sequence = {
        lead("a", "I read it.\n\n- one\n- two\n- three\n\nShall I?"),
        lead("b", "## Plan\n\n1. Move it.\n2. Return early.\n\n```cpp\nreturn {};\n```\n\nDone."),
        lead("c", "Three files:\n\n| file | lines |\n|---|---|\n| a.cpp | 12 |\n\nThat is all."),
        person,
        lead("d", "Short answer: yes."),
        longPerson,
        lead("e", "I read it.\n\n- one\n- two\n- three\n\nShall I?"),
        lead("f", "| x | y | z |\n|---|---|---|\n| 1 | 2 | 3 |"),
    };
    // Starts with a theme and no message, so the first bind covers filling an empty row as well.
    TranscriptRow recycled(theme);
    for (const DeskRow& row : sequence) {
        SCOPED_TRACE(row.message.text.toStdString());
        recycled.bind(row, std::nullopt, false);
        TranscriptRow fresh(row, std::nullopt, false, 0, false, theme);
        for (const int width : {300, 700})
            EXPECT_EQ(recycled.heightForWidth(width), fresh.heightForWidth(width)) << width;
        EXPECT_EQ(recycled.nameText(), fresh.nameText());
        // isHidden() reads the label's own flag, so it works although neither row has been shown;
        // isVisible() would be false for both.
        EXPECT_EQ(recycled.separatorLabel()->isHidden(), fresh.separatorLabel()->isHidden());
        // 520 is neither of the widths measured above, so the picture needs a layout at a new
        // width too.
        EXPECT_EQ(quorb::test::pictureAtWidth(recycled, 520),
                  quorb::test::pictureAtWidth(fresh, 520));
    }
}

// A message is outside text: whatever it holds, its row names it by the words it shows (a long
// message, its beginning) and only when a screen reader asks, never by parsing all of it.
TEST(TranscriptRow, AHostileMessageIsNamedByWhatItShowsWhenAsked) {
    Accessibility::install();
    const Theme& theme = Theme::standard();
    constexpr qsizetype mb = 1 << 20;
    // Adds pieces until the text has at least a megabyte of characters. Each piece must hold
    // something, or the loop would not end.
    const auto grow = [](const std::function<QString(int)>& piece) {
        QString text;
        for (int i = 0; text.size() < mb; ++i)
            text += piece(i);
        return text;
    };
    struct Case {
        const char* name;
        QString text;
    };
    // Each text opens constructs that stay open or nest deeply, which is costly for a parser that
    // searches ahead for the closing mark. The backtick runs go from 1 to 64 characters and start
    // again at 1, so neighbouring runs differ in length and do not close each other.
    const Case cases[] = {
        {"link brackets", QString(mb / 2, u'[') + QStringLiteral("](x)") + QString(mb / 2, u']')},
        {"backtick runs", grow([](int i) { return QString(i % 64 + 1, u'`') + u'a'; })},
        {"unclosed links", grow([](int) { return QStringLiteral("[a]("); })},
        {"unclosed emphasis", grow([](int) { return QStringLiteral("**a"); })},
    };
    for (const Case& c : cases) {
        for (const QString& speaker : {QStringLiteral("Claude"), QStringLiteral("Belmo")}) {
            SCOPED_TRACE(std::string(c.name) + ", " + speaker.toStdString());
            // Cleared for each row, so that the keys looked at below come from this row alone.
            MDCache::blocks().clear();
            MDCache::inlines().clear();
            TranscriptRow row(transcriptRow(QStringLiteral("m"), speaker, c.text), std::nullopt,
                              false, 0, false, theme);
            // Checked before the screen reader's query, to show that binding did not work out a
            // name.
            EXPECT_TRUE(row.accessibleName().isEmpty()) << "named at bind";
            const QString name =
                QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name);
            // The one text the row draws, as drawn.
            const QList<MarkdownText*> texts = row.findChildren<MarkdownText*>();
            ASSERT_EQ(texts.size(), 1);
            const QString shown = test::shownText(texts.first());
            // The extra character is the "…" that marks a cut.
            EXPECT_LE(shown.size(), MDShown::maxChars + 1);
            EXPECT_EQ(name, speaker + QStringLiteral(": ") + shown);
            // The keys are the texts that were handed to the inline parser, so a key longer than
            // the cut would mean that more was parsed than is shown.
            for (auto it = MDCache::inlines().cbegin(); it != MDCache::inlines().cend(); ++it)
                EXPECT_LE(it.key().size(), MDShown::maxChars + 1) << "a whole text was parsed";
        }
    }
}

// Words longer than the line, from the lead and from a person: a megabyte of "**a", a megabyte
// without a blank, a long path in a sentence. At a narrow and at a normal width every line ends
// inside the row: the words break where the line ends, and a long text's "…" shows at its end.
TEST(TranscriptRow, AWordLongerThanTheLineBreaksInsideTheRow) {
    const Theme& theme = Theme::standard();
    constexpr qsizetype mb = 1 << 20;
    struct Case {
        const char* name;
        QString text;
        bool cut;
    };
    // The first text comes to 349,525 × 3 = 1,048,575 characters and is cut. The path is 11 × 40 =
    // 440 characters, 452 with its sentence: too long for a line but short enough to be shown
    // whole.
    const Case cases[] = {
        {"**a repeated", QStringLiteral("**a").repeated(mb / 3), true},
        {"no blank", QString(mb, u'b'), true},
        {"a long path",
         QStringLiteral("See ") + QStringLiteral("/src/module").repeated(40) +
             QStringLiteral(" for it."),
         false},
    };
    for (const Case& c : cases) {
        for (const QString& speaker : {QStringLiteral("Claude"), QStringLiteral("Belmo")}) {
            MDCache::blocks().clear();
            MDCache::inlines().clear();
            QWidget list;
            // Owned by the list, which deletes it at the end of each round.
            auto* row = new TranscriptRow(transcriptRow(QStringLiteral("m"), speaker, c.text),
                                          std::nullopt, false, 0, false, theme, {}, &list);
            list.show();
            for (const int width : {240, 700}) {
                SCOPED_TRACE(std::string(c.name) + ", " + speaker.toStdString() + ", " +
                             std::to_string(width));
                list.resize(width, 400);
                row->setGeometry(0, 0, width, row->heightForWidth(width));
                QApplication::processEvents();
                const QList<MarkdownText*> texts = row->findChildren<MarkdownText*>();
                ASSERT_EQ(texts.size(), 1);
                const MarkdownText* text = texts.first();
                const QRect at(text->mapTo(row, QPoint(0, 0)), text->size());
                EXPECT_TRUE(row->rect().contains(at));
                // Being inside the row is not enough, since a widget can have a proper size while
                // its lines run past its edge; this compares the lines themselves with the room
                // for them.
                EXPECT_LE(text->linesWidthAt(text->width()), text->contentsRect().width());
                EXPECT_EQ(test::shownText(text).endsWith(QStringLiteral("…")), c.cut);
            }
        }
    }
}

TEST(TranscriptRow, ActivityFoldChangesHeight) {
    const Theme& theme = Theme::standard();
    TranscriptRow row(transcriptActivityRow(6), std::nullopt, false, 0, false, theme);
    ASSERT_NE(row.activityView(), nullptr);
    // Asked before the click, so a height is already remembered. The larger height below shows
    // that unfolding makes the row drop it.
    const int folded = row.heightForWidth(500);
    int told = 0;
    QObject::connect(&row, &TranscriptRow::heightChanged, [&] { ++told; });
    row.activityView()->foldButton()->click();
    // Exactly one signal for each click: none would leave the list with the old height, and more
    // would make it lay out again for nothing.
    EXPECT_EQ(told, 1);
    EXPECT_GT(row.heightForWidth(500), folded);
    // Another message in the recycled row starts folded.
    DeskRow next = transcriptActivityRow(7);
    // The key tells the row that this is another message and not an update of the one the user
    // unfolded.
    next.message.key = QStringLiteral("act2");
    row.bind(next, std::nullopt, false);
    EXPECT_FALSE(row.activityView()->isOpen());
    // Folded, seven steps show as three lines.
    EXPECT_EQ(row.activityView()->lines().size(), 3);
}

// The message's own time wins over the one passed in, so 5.0 has no effect at first. Once the
// message has no time, the argument is used.
TEST(TranscriptRow, ToolTipTime) {
    const Theme& theme = Theme::standard();
    DeskRow row = transcriptRow(QStringLiteral("m"), QStringLiteral("Claude"), QStringLiteral("x"));
    TranscriptRow timed(row, std::nullopt, false, 0, false, theme);
    EXPECT_EQ(timed.toolTipText(5.0), longDateTime(1'780'000'000.0, DeskCalendar::system()));
    row.message.at.reset();
    timed.bind(row, std::nullopt, false);
    EXPECT_EQ(timed.toolTipText(1'700'000'000.0),
              longDateTime(1'700'000'000.0, DeskCalendar::system()));
}

// A picture of each look for a person to check.
TEST(TranscriptRow, Gallery) {
    const Theme& theme = Theme::standard();
    QWidget frame;
    ViewText::fill(&frame, theme.ground);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(0);

    DeskRow lead = transcriptRow(QStringLiteral("l"), QStringLiteral("Claude"),
                                 QStringLiteral("## Done\nI fixed the **parser** and ran `make "
                                                "test`:\n- 412 tests pass\n- no warnings left"));
    lead.separator = QStringLiteral("Today 9:40");
    column->addWidget(new TranscriptRow(lead, std::nullopt, false, 0, false, theme));

    const DeskMessage target(QStringLiteral("l"), QStringLiteral("Claude"),
                             QStringLiteral("## Done\nI fixed the parser"));
    // Counts the deliveries: the first starts the group and carries the quote, the third is drawn
    // highlighted.
    int i = 0;
    for (const Delivery delivery : allDeliveries) {
        DeskRow own = transcriptRow(
            QStringLiteral("p%1").arg(i), QStringLiteral("Orvid"),
            QStringLiteral("Thanks, now *ship* it (%1)").arg(rawValue(delivery)), delivery);
        own.first = i == 0;
        if (i == 0)
            own.message.replyTo = QStringLiteral("l");
        own.message.readAt = 1'780'000'500.0;
        // The target is passed for each row, but just the first has a replyTo.
        column->addWidget(new TranscriptRow(own, target, true, 0, i == 2, theme));
        ++i;
    }
    DeskRow lost = transcriptRow(QStringLiteral("lost"), QStringLiteral("Orvid"),
                                 QStringLiteral("Are you there?"), Delivery::delivered);
    lost.message.lost = true;
    lost.first = false;
    column->addWidget(new TranscriptRow(lost, std::nullopt, true, 0, false, theme));
    DeskRow belmo = transcriptRow(QStringLiteral("b"), QStringLiteral("Belmo"), longText);
    // Names a message that is not passed along, so the picture also has the "an earlier message"
    // quote.
    belmo.message.replyTo = QStringLiteral("gone");
    column->addWidget(new TranscriptRow(belmo, std::nullopt, false, 0, false, theme));
    column->addWidget(
        new TranscriptRow(transcriptActivityRow(6), std::nullopt, false, 0, false, theme));
    // Set just around the construction of the object below, so that the picture does not catch an
    // animation midway and later tests in the process do not inherit the setting.
    qputenv("QUORB_REDUCE_MOTION", "1");
    ReduceMotion still;
    qunsetenv("QUORB_REDUCE_MOTION");
    // Started 42 seconds before now, so that the line has some elapsed time to show.
    auto* working = new WorkingLine(DeskWorking{QStringLiteral("Running the tests"),
                                                double(QDateTime::currentSecsSinceEpoch()) - 42},
                                    theme, &still);
    column->addSpacing(10);
    column->addWidget(working);
    column->addSpacing(6);
    column->addWidget(new TodoList({{"1", "Read the parser", "completed"},
                                    {"2", "Move the span code out of the view", "in_progress"},
                                    {"3", "Run the tests twice", "pending"}},
                                   theme));
    // Takes up any spare height at the bottom, so the rows above are not stretched.
    column->addStretch(1);

    // A first size to show the frame with; 900 stands in when no height for the width is given.
    // The final height is set below, after the layout has run.
    frame.resize(620, frame.heightForWidth(620) > 0 ? frame.heightForWidth(620) : 900);
    frame.show();
    QApplication::processEvents();
    frame.resize(620, column->totalHeightForWidth(620));
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus(); // no text cursor in the picture
    QApplication::processEvents();
    const QImage image = frame.grab().toImage();
    test::saveToGallery(image, QStringLiteral("transcript-rows"));
    image.save(QStringLiteral("/tmp/desk-rows-gallery.png"));
    // Fails just when nothing could be grabbed; whether the looks are right is for the person
    // viewing the picture.
    EXPECT_FALSE(image.isNull());
}
