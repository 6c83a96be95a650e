/*
 * Checks the island's geometry in three steps: the size chosen for a phase, the height its text
 * needs, and the outline drawn around it. Size cases go through a NotchModel that a helper fills
 * with notch data, while text heights are compared with sums rebuilt from the metrics of the same
 * theme fonts the layout receives. The expected numbers are written out by hand, so a changed
 * margin, slot width or radius in the layout must be changed here as well. Outline cases probe
 * single points inside and outside the path.
 */
#include "NotchLayout.h"
#include "ArchivoFonts.h"
#include "BrandTheme.h"
#include "NotchModel.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorb;
using namespace quorb::lecture;

namespace {

struct Notch {
    bool has;
    double width;
    double height;
};

// Leaves expanded width and content height alone, so a test can swap the notch on a model it has
// already set up. Omitting the message resets it to empty.
void place(NotchModel& model, Notch notch, const QString& peekMessage = {}) {
    model.setHasNotch(notch.has);
    model.setNotchWidth(notch.width);
    model.setNotchHeight(notch.height);
    model.setPeekMessage(peekMessage);
}

// The function-local static is built on the first call, from inside a running test, and then
// shared. A namespace-level object would load fonts before main, ahead of any Qt application
// object.
const BrandTheme& layoutTheme() {
    static const BrandTheme shared(std::nullopt, ArchivoFonts::shared(), [] { return false; });
    return shared;
}

} // namespace

TEST(NotchLayoutTest, IslandSizesPerPhaseWithAndWithoutANotch) {
    // With the 200 x 32 notch, compact is 378.4 wide: 200 + 2 * 89.2, where 89.2 fits 2.6 * 32 +
    // 6. For the 180 x 20 notch 2.6 * 20 = 52 falls below 64, giving 180 + 2 * (64 + 6) = 320.
    // Input adds the notch height to its own: 32 + 46 = 78.
    const struct {
        Notch notch;
        QString peekMessage;
        IslandPhase phase;
        QSizeF expected;
    } cases[] = {
        {{false, 0, 0}, {}, IslandPhase::idle, {120, 0}},
        {{false, 0, 0}, {}, IslandPhase::peek, {120, 28}},
        {{false, 0, 0}, QStringLiteral("Couldn't"), IslandPhase::peek, {340, 28}},
        {{false, 0, 0}, {}, IslandPhase::compact, {220, 28}},
        {{false, 0, 0}, {}, IslandPhase::input, {400, 46}},
        {{true, 200, 32}, {}, IslandPhase::idle, {200, 32}},
        {{true, 200, 32}, {}, IslandPhase::peek, {276, 56}},
        {{true, 200, 32}, QStringLiteral("Couldn't"), IslandPhase::peek, {378.4, 56}},
        {{true, 200, 32}, {}, IslandPhase::compact, {378.4, 32}},
        {{true, 200, 32}, {}, IslandPhase::input, {400, 78}},
        // A low notch still gives each side slot 64.
        {{true, 180, 20}, {}, IslandPhase::compact, {320, 20}},
    };
    for (const auto& c : cases) {
        // A fresh model per row keeps a peek message or notch from leaking into the next case.
        NotchModel model;
        model.setExpandedWidth(400);
        place(model, c.notch, c.peekMessage);
        const QSizeF size = NotchLayout::islandSize(c.phase, model);
        // The tolerance is needed because widths such as 378.4 have no exact binary form. The
        // streamed phase and notch flag help to find the failing row.
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9) << int(c.phase) << c.notch.has;
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9) << int(c.phase) << c.notch.has;
    }
}

TEST(NotchLayoutTest, ExpandedIsNeverLowerThanTheNotchPlusForty) {
    NotchModel model;
    model.setExpandedWidth(420);
    place(model, {true, 200, 32});
    model.setContentHeight(10);
    // Content of 10 loses to the floor of 32 + 40 = 72; below, 180 exceeds the floor and is used
    // as it is.
    EXPECT_EQ(NotchLayout::islandSize(IslandPhase::expanded, model), QSizeF(420, 72));
    model.setContentHeight(180);
    EXPECT_EQ(NotchLayout::islandSize(IslandPhase::expanded, model), QSizeF(420, 180));
    place(model, {false, 0, 0});
    model.setContentHeight(0);
    EXPECT_EQ(NotchLayout::islandSize(IslandPhase::expanded, model), QSizeF(420, 40));
}

TEST(NotchLayoutTest, QuestionLineNamesTheAsker) {
    EXPECT_EQ(NotchLayout::questionText(QStringLiteral("Why?"), QString()), QStringLiteral("Why?"));
    EXPECT_EQ(NotchLayout::questionText(QStringLiteral("Why?"), QStringLiteral("You")),
              QStringLiteral("You: Why?"));
}

TEST(NotchLayoutTest, ContentHeightCountsCappedLinesOfTheThemeFonts) {
    const BrandTheme& t = layoutTheme();
    const auto& types = t.manifest().types;
    const QFontMetricsF answerMetrics(t.font(types.answer));
    const QFontMetricsF questionMetrics(t.font(types.question));
    // Each line is rounded up before it is multiplied, so six lines are 6 * ceil(h), not ceil(6 *
    // h).
    const double answerLine =
        std::ceil(answerMetrics.ascent() + answerMetrics.descent() + answerMetrics.leading());
    const double questionLine =
        std::ceil(questionMetrics.ascent() + questionMetrics.descent() + questionMetrics.leading());
    const double stripe = t.manifest().motion.stripeThickness;

    // Ten lines of answer count as six; a question of four lines as three.
    QStringList tenLines;
    for (int i = 0; i < 10; ++i)
        tenLines << QStringLiteral("line %1").arg(i);
    // A thousand characters without a line break, so the question reaches its three-line cap by
    // wrapping at width 400, while the answer reaches its cap through explicit newlines.
    const QString longQuestion = QString(QStringLiteral("word ")).repeated(200);
    const double height =
        NotchLayout::contentHeight(longQuestion, QStringLiteral("Teacher"),
                                   tenLines.join(QLatin1Char('\n')), false, 400, false, 0, t);
    EXPECT_DOUBLE_EQ(height,
                     std::ceil(stripe + 8 + 16 + (3 * questionLine + 8 + 14) + 6 * answerLine) + 4);

    // One line each, under a notch 32 high.
    const double oneLine = NotchLayout::contentHeight(
        QStringLiteral("Why?"), QString(), QStringLiteral("Because."), false, 420, true, 32, t);
    // The top inset is 38 = 32 + 6 under the notch, against 14 without one. The larger of two
    // heights wins: the stacked texts, or the inset plus two answer lines and 16.
    EXPECT_DOUBLE_EQ(oneLine,
                     std::max(std::ceil(stripe + 8 + 16 + (questionLine + 8 + 38) + answerLine) + 4,
                              38 + 2 * answerLine + 16));

    // Empty texts measure "…" and leave room for two answer lines.
    const double empty =
        NotchLayout::contentHeight(QString(), QString(), QString(), false, 400, false, 0, t);
    // With no question, both its line and the gap of 8 after it drop out of the sum.
    EXPECT_DOUBLE_EQ(empty, std::max(std::ceil(stripe + 8 + 16 + 14 + answerLine) + 4,
                                     14 + 2 * answerLine + 16));
    EXPECT_GE(empty, 14 + 2 * answerLine + 16);

    // A dimmed answer is measured in the student-answer role.
    const QFontMetricsF student(t.font(types.studentAnswer));
    const double studentLine = std::ceil(student.ascent() + student.descent() + student.leading());
    // Both sides of the maximum switch to the student line height, including the two-line minimum.
    EXPECT_DOUBLE_EQ(
        NotchLayout::contentHeight(QString(), QString(), tenLines.join('\n'), true, 400, false, 0,
                                   t),
        std::max(std::ceil(stripe + 8 + 16 + 14 + 6 * studentLine) + 4, 14 + 2 * studentLine + 16));
}

TEST(NotchLayoutTest, ShapeFlaresOnlyWithANotchOutsideIdle) {
    // Indexed by the phase's integer value, so the phases must stay contiguous from 0 with
    // expanded last; a new phase needs its radius at the matching position.
    const double radii[] = {8, 12, 12, 18, 22};
    for (int p = 0; p <= int(IslandPhase::expanded); ++p) {
        const auto phase = IslandPhase(p);
        EXPECT_EQ(IslandShape::forPhase(phase, true).flare, phase == IslandPhase::idle ? 0 : 6);
        EXPECT_EQ(IslandShape::forPhase(phase, false).flare, 0);
        EXPECT_EQ(IslandShape::forPhase(phase, true).bottomRadius, radii[p]);
    }
}

TEST(NotchLayoutTest, OutlineLimitsItsFlareAndRadius) {
    EXPECT_TRUE(IslandShape({6, 12}).path(QRectF(0, 0, 0, 40)).isEmpty());
    EXPECT_TRUE(IslandShape({6, 12}).path(QRectF(0, 0, 40, 0)).isEmpty());

    // A flare of 100 in 120 x 40 is limited to half the height: the body is inset by 20.
    const QPainterPath flared = IslandShape{100, 0}.path(QRectF(0, 0, 120, 40));
    EXPECT_EQ(flared.boundingRect(), QRectF(0, 0, 120, 40));
    // At y = 30 the ears have ended at 20, so only the body from x = 20 to 100 is filled: 10 and
    // 110 miss it, 21 hits.
    EXPECT_FALSE(flared.contains(QPointF(10, 30)));
    EXPECT_TRUE(flared.contains(QPointF(21, 30)));
    EXPECT_FALSE(flared.contains(QPointF(110, 30)));

    // The top edge runs the full width; the ears sweep down into the body.
    const QPainterPath ears = IslandShape{6, 22}.path(QRectF(0, 0, 200, 100));
    // Both this point and the next lie in the 6-wide left ear; the curve is already deep enough
    // near the body at x = 5.5, but not near the tip at x = 1.
    EXPECT_TRUE(ears.contains(QPointF(5.5, 2)));
    EXPECT_FALSE(ears.contains(QPointF(1, 0.5)));
    EXPECT_FALSE(ears.contains(QPointF(3, 50)));
    EXPECT_TRUE(ears.contains(QPointF(7, 50)));
    // Rounded bottom corners: the corner point itself lies outside.
    EXPECT_FALSE(ears.contains(QPointF(7, 99.5)));

    // A radius larger than the body is cut to half the width between the ears and the height
    // below them: the outline stays inside its rectangle.
    const QPainterPath round = IslandShape{6, 500}.path(QRectF(0, 0, 60, 30));
    // Here both limits agree: (60 - 2 * 6) / 2 = 24 across and 30 - 6 = 24 down, so 500 becomes
    // 24.
    const QRectF bounds = round.boundingRect();
    EXPECT_TRUE(QRectF(0, 0, 60, 30).contains(bounds));
    EXPECT_TRUE(round.contains(QPointF(30, 20)));
}
