/*
 * Checks the widgets that make up the lines of a Desk conversation: tool steps that fold, a single
 * tool line, the working line, the task list, and the clamped and one-line labels. Each test
 * builds its widget from plain values, with no session or service, and reads back texts, colours,
 * sizes or accessible names. Small helpers make tools and activities with predictable ids and
 * counts. The elbow test goes further and measures drawn pixels, and the working line gets its
 * time from a clock that the test moves by hand.
 */
#include "ActivityView.h"
#include "ClampedText.h"
#include "OneLineLabel.h"
#include "PlainButton.h"
#include "ReduceMotion.h"
#include "TextBound.h"
#include "Theme.h"
#include "TodoList.h"
#include "ToolLine.h"
#include "WorkingLine.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;

namespace {

// The id is also part of the label, so titles and tooltips show which tool they came from: "t"
// gives "ls -la t".
DeskTool linesTool(const QString& id, const char* name = "Bash", const char* state = "done") {
    DeskTool tool;
    tool.id = id;
    tool.name = QString::fromLatin1(name);
    tool.label = QStringLiteral("ls -la ") + id;
    tool.state = QString::fromLatin1(state);
    return tool;
}

// The tools get the ids "0" up to steps - 1, and more stands for steps that are counted but not
// included. linesActivity(6, 7) therefore has 6 tools and a Bash count of 13.
DeskActivity linesActivity(int steps, qint64 more = 0) {
    DeskActivity activity;
    for (int i = 0; i < steps; ++i)
        activity.tools << linesTool(QString::number(i));
    activity.counts = {{QStringLiteral("Bash"), steps + more}};
    activity.more = more;
    return activity;
}

QStringList linesIds(const ActivityView& view) {
    QStringList ids;
    for (const ToolLine* line : view.lines())
        ids << line->tool().id;
    return ids;
}

// These are raw UTF-8 bytes, two for the dot, so they must go through fromUtf8; fromLatin1 would
// make two characters of them.
const char* const hiddenSteps = " \xc2\xb7 "; // " · "

} // namespace

TEST(ActivityView, FoldsFromFiveSteps) {
    const Theme& theme = Theme::standard();
    ActivityView four(linesActivity(4), theme);
    EXPECT_EQ(four.foldButton(), nullptr);
    EXPECT_EQ(linesIds(four), (QStringList{"0", "1", "2", "3"}));

    ActivityView five(linesActivity(5), theme);
    ASSERT_NE(five.foldButton(), nullptr);
    // Folded, the last three steps stay in view, so of five the ids "0" and "1" are the "2 more".
    EXPECT_EQ(linesIds(five), (QStringList{"2", "3", "4"}));
    EXPECT_EQ(five.foldText(), QStringLiteral("Ran 5 commands") + QString::fromUtf8(hiddenSteps) +
                                   QStringLiteral("2 more"));
    EXPECT_EQ(five.foldButton()->toolTip(), QStringLiteral("Show every step"));
    EXPECT_EQ(five.accessibleName(), QStringLiteral("Ran 5 commands"));

    // Steps the service left out count among the hidden ones.
    ActivityView busy(linesActivity(6, 7), theme);
    // The fold hides three of the six tools and seven were never included: 3 + 7 = 10.
    EXPECT_TRUE(
        busy.foldText().endsWith(QString::fromUtf8(hiddenSteps) + QStringLiteral("10 more")));
    int folds = 0;
    QObject::connect(&busy, &ActivityView::folded, [&] { ++folds; });
    busy.foldButton()->click();
    EXPECT_TRUE(busy.isOpen());
    EXPECT_EQ(folds, 1);
    EXPECT_EQ(busy.lines().size(), 6);
    // Opening shows the six tools there are, while the text goes on counting all 13 and drops the
    // part about hidden steps.
    EXPECT_EQ(busy.foldText(), QStringLiteral("Ran 13 commands"));
    EXPECT_EQ(busy.foldButton()->toolTip(), QStringLiteral("Fold"));
    busy.foldButton()->click();
    EXPECT_FALSE(busy.isOpen());
    EXPECT_EQ(busy.lines().size(), 3);
}

TEST(ToolLine, ColoursAndTooltip) {
    const Theme& theme = Theme::standard();
    const QColor lead = theme.speaker(QStringLiteral("Claude"));
    struct Case {
        const char* state;
        QColor dot;
        QColor result;
    };
    // "stopped" and "error" share the colour of the dot and differ in the result's colour;
    // "paused" looks just like "done".
    const Case cases[] = {
        {"running", theme.inkSoft, theme.inkSoft},
        {"stopped", theme.accentText, theme.inkSoft},
        {"error", theme.accentText, theme.accentText},
        {"done", lead, theme.inkSoft},
        {"paused", lead, theme.inkSoft},
    };
    for (const Case& c : cases) {
        ToolLine line(linesTool(QStringLiteral("t"), "Bash", c.state), theme);
        EXPECT_EQ(line.dotColor(), c.dot) << c.state;
        EXPECT_EQ(line.resultColor(), c.result) << c.state;
    }

    DeskTool tool = linesTool(QStringLiteral("t"), "Read");
    tool.lines = 12;
    ToolLine line(tool, theme);
    EXPECT_EQ(line.title(), QStringLiteral("Read(ls -la t)"));
    EXPECT_EQ(line.result(), QStringLiteral("  ⎿  Read 12 lines"));
    EXPECT_EQ(line.toolTip(), QStringLiteral("<p>ls -la t</p>"));
    // The tooltip is rich text, so the detail has to be escaped. Otherwise its "<b>" would act as
    // a tag and vanish from what the user reads.
    tool.detail = QStringLiteral("<b>/etc/hosts</b>");
    line.setTool(tool);
    EXPECT_TRUE(line.toolTip().contains(QStringLiteral("&lt;b&gt;/etc/hosts")));
}

// The "⎿" that leads a result line is as tall as the line's capitals, whatever fonts the machine
// has, and the result after it stays on the line's character grid: five cells in.
TEST(ToolLine, TheResultsElbowIsSizedWithItsLine) {
    const Theme& theme = Theme::standard();
    DeskTool tool = linesTool(QStringLiteral("t"), "Read");
    tool.lines = 12;
    ToolLine line(tool, theme);
    // The line is never shown, so its size, style and layout are forced by hand. Without these
    // steps the labels might not have their final fonts and places when drawn.
    line.resize(420, line.sizeHint().height());
    line.ensurePolished();
    line.layout()->activate();
    QImage picture(line.size(), QImage::Format_ARGB32);
    picture.fill(theme.ground);
    // DrawChildren alone leaves out the line's own background, so the ground filled in above stays
    // as the reference for telling ink apart.
    line.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);

    // The result row: the result label's height, from the line's left edge.
    const QWidget* result = line.findChildren<OneLineLabel*>().last();
    const QRect row(0, result->mapTo(&line, QPoint()).y(), line.width(), result->height());
    const int ground = qGray(theme.ground.rgb());
    // Ink is a pixel whose grey value is more than 40 above the ground's, which leaves out the
    // faint edges of smoothed glyphs. It works only for text lighter than its ground.
    const auto inked = [&](int x, int y) { return qGray(picture.pixel(x, y)) - ground > 40; };
    QList<int> columns; // x of every column with ink, left to right
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (inked(x, y)) {
                columns.append(x);
                break;
            }
        }
    }
    ASSERT_FALSE(columns.isEmpty());
    // The glyph: the first run of inked columns.
    int glyphEnd = 0;
    // The columns are in rising order, so a step of more than 1 is the gap behind the glyph. With
    // columns 12, 13, 14 and 40, glyphEnd stops at 2 and the result's text starts at index 3.
    while (glyphEnd + 1 < columns.size() && columns[glyphEnd + 1] == columns[glyphEnd] + 1)
        ++glyphEnd;
    // The limits start the wrong way round so that the first inked pixel sets both.
    int top = row.bottom(), bottom = row.top();
    for (int i = 0; i <= glyphEnd; ++i) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (inked(columns[i], y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const QFontMetricsF metrics(result->font());
    // Both end rows belong to the glyph, hence the + 1.
    EXPECT_GE(bottom - top + 1, qFloor(metrics.capHeight()));
    // Two spaces, the elbow and two more spaces come before the first letter, which makes five
    // cells. On a character grid the advance of a space is the width of one cell.
    const qreal cell = metrics.horizontalAdvance(QLatin1Char(' '));
    ASSERT_LT(glyphEnd + 1, columns.size());
    // Where the result's first letter starts: after five cells (and the letter's own bearing).
    EXPECT_GE(columns[glyphEnd + 1], 5 * cell - 0.5);
    EXPECT_LE(columns[glyphEnd + 1], 5 * cell + 2.5);
    EXPECT_EQ(line.result(), QStringLiteral("  ⎿  Read 12 lines"));
}

TEST(WorkingLine, GlyphSecondsAndLabels) {
    const Theme& theme = Theme::standard();
    const double reference = 978307200; // 1 January 2001
    // The glyph follows from the time alone. At the 120 ms interval checked below, 0.13 s is step
    // 1, 0.5 s step 4 and 0.61 s step 5; 1.21 s is step 10, where the first glyph comes round
    // again.
    EXPECT_EQ(WorkingLine::glyphAt(reference, false), QStringLiteral("·"));
    EXPECT_EQ(WorkingLine::glyphAt(reference + 0.13, false), QStringLiteral("✢"));
    EXPECT_EQ(WorkingLine::glyphAt(reference + 0.5, false), QStringLiteral("✻"));
    EXPECT_EQ(WorkingLine::glyphAt(reference + 0.61, false), QStringLiteral("✽"));
    EXPECT_EQ(WorkingLine::glyphAt(reference + 1.21, false), QStringLiteral("·"));
    EXPECT_EQ(WorkingLine::glyphAt(reference + 0.61, true), QStringLiteral("✻"));

    // Set before the ReduceMotion is built, because the object keeps the answer it found then: the
    // one called still goes on reducing motion after the variable is unset.
    qputenv("QUORB_REDUCE_MOTION", "0");
    ReduceMotion moving;
    double now = reference + 1000;
    WorkingLine idle(std::nullopt, theme, &moving);
    // The clock captures now by reference, so a change to now moves the widget's time without a
    // real wait.
    idle.setClock([&] { return now; });
    EXPECT_EQ(idle.labelText(), QStringLiteral("Working…"));
    EXPECT_EQ(idle.hintText(), QStringLiteral("esc to interrupt"));
    EXPECT_EQ(idle.accessibleName(), QStringLiteral("Claude is working: working"));
    EXPECT_EQ(idle.interval(), 120);

    // The start lies 30 seconds ahead of the clock, which has to read as 0s and not as a negative
    // count.
    WorkingLine busy(DeskWorking{QStringLiteral("Reading files"), now + 30}, theme, &moving);
    busy.setClock([&] { return now; });
    EXPECT_EQ(busy.hintText(), QStringLiteral("0s · esc to interrupt"));
    EXPECT_EQ(busy.labelText(), QStringLiteral("Reading files…"));
    EXPECT_EQ(busy.accessibleName(), QStringLiteral("Claude is working: Reading files"));
    // Elapsed time is cut to whole seconds, so 12.7 gives 12 and not 13.
    busy.setWorking(DeskWorking{QStringLiteral("Reading files"), now - 12.7});
    EXPECT_EQ(busy.hintText(), QStringLiteral("12s · esc to interrupt"));
    // A start no count of seconds reaches shows no seconds; one far ahead shows 0.
    busy.setWorking(DeskWorking{QStringLiteral("Reading files"), -1e300});
    // In C++ converting so large a double to an integer is undefined, so such a start has to be
    // caught before any conversion.
    EXPECT_EQ(busy.hintText(), QStringLiteral("esc to interrupt"));
    busy.setWorking(DeskWorking{QStringLiteral("Reading files"), 1e300});
    EXPECT_EQ(busy.hintText(), QStringLiteral("0s · esc to interrupt"));
    // The timer runs only while the line is visible, so a hidden line wakes nothing up.
    busy.show();
    EXPECT_TRUE(busy.isTicking());
    busy.hide();
    EXPECT_FALSE(busy.isTicking());

    qputenv("QUORB_REDUCE_MOTION", "1");
    ReduceMotion still;
    // Unset at once so that later tests in the same process do not inherit the setting.
    qunsetenv("QUORB_REDUCE_MOTION");
    WorkingLine calm(DeskWorking{std::nullopt, now - 3}, theme, &still);
    calm.setClock([&] { return now; });
    // With a still glyph only the seconds change, so one tick a second is enough.
    EXPECT_EQ(calm.interval(), 1000);
    EXPECT_EQ(calm.glyph(), QStringLiteral("✻"));
    now += 1;
    // Called in place of the timer: the start is now 4 seconds back instead of 3, and the hint
    // follows while the glyph stays.
    calm.tick();
    EXPECT_EQ(calm.glyph(), QStringLiteral("✻"));
    EXPECT_EQ(calm.hintText(), QStringLiteral("4s · esc to interrupt"));
}

TEST(TodoList, BoxesWeightsAndTwoLines) {
    const Theme& theme = Theme::standard();
    // 20 characters repeated 12 times make 240, too many for two lines at 200 pixels but few
    // enough for one line at 100000.
    const QString longText = QStringLiteral("a task that goes on ").repeated(12);
    TodoList list({{"1", "Read the code", "completed"},
                   {"2", "Write the rows", "in_progress"},
                   {"3", "Ship", "blocked"},
                   {"4", longText, "pending"}},
                  theme);
    EXPECT_EQ(list.accessibleName(), QStringLiteral("Tasks"));
    // Only "completed" gets the crossed box; the other three states share the empty one.
    EXPECT_EQ(list.lineTexts(), (QStringList{"☒ Read the code", "☐ Write the rows", "☐ Ship",
                                             QStringLiteral("☐ ") + longText}));
    // static_cast checks nothing at run time, so these casts rely on the list building its lines
    // as ClampedText.
    const auto* done = static_cast<ClampedText*>(list.lines()[0]);
    const auto* current = static_cast<ClampedText*>(list.lines()[1]);
    const auto* other = static_cast<ClampedText*>(list.lines()[2]);
    EXPECT_TRUE(done->font().strikeOut());
    EXPECT_FALSE(other->font().strikeOut());
    EXPECT_EQ(current->font().weight(), QFont::DemiBold);
    EXPECT_EQ(other->font().weight(), QFont::Normal);

    const auto* cut = static_cast<ClampedText*>(list.lines()[3]);
    const QStringList shown = cut->linesAt(200);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("…")));
    EXPECT_EQ(cut->heightForWidth(200), 2 * QFontMetrics(cut->font()).lineSpacing());
    EXPECT_EQ(cut->heightForWidth(100000), QFontMetrics(cut->font()).lineSpacing());
}

// A queued message or a to-do of a megabyte keeps only what its lines can show.
TEST(ClampedText, AHugeTextKeepsOnlyWhatItsLinesShow) {
    const QString huge(1 << 20, u'x');
    const ClampedText text(huge, Theme::standard().small, Qt::black, 2);
    // The last constructor argument is the number of lines, so the text kept is at most two lines'
    // worth of characters, and the accessible name is bounded with it.
    EXPECT_EQ(text.text(), TextBound::cut(huge, 2 * TextBound::maxLineChars));
    EXPECT_EQ(text.accessibleName(), text.text());
    const QStringList lines = text.linesAt(300);
    ASSERT_EQ(lines.size(), 2);
    // The text has no spaces, so the first line has to break inside the word; the ellipsis belongs
    // to the last line.
    EXPECT_TRUE(huge.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
}

// A line cut to its width (a hint in a narrow window) reads whole to screen readers.
TEST(OneLineLabelTest, ACutLineReadsWhole) {
    const Theme& theme = Theme::standard();
    OneLineLabel label(theme.small, theme.inkSoft, Qt::ElideRight);
    const QString hint = QStringLiteral("enter queues it · esc sends it now (interrupts)");
    label.setFullText(hint);
    label.resize(80, label.sizeHint().height());
    label.show();
    // Asks the accessibility interface as a screen reader does, since text() gives the cut
    // version.
    const auto heard = [&] {
        return QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name);
    };
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(heard(), hint);
    // The size hint is that of the full text. If it followed the cut text, a label once narrowed
    // could not grow back.
    label.resize(label.sizeHint());
    EXPECT_EQ(label.text(), hint);
    EXPECT_EQ(heard(), hint);
}
