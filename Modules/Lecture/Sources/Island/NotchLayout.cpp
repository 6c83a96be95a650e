/*
 * Works out the island's size in each phase, the height of its text and its outline, keeping no
 * state of its own. islandSize takes the notch size, the peek message and the stored content
 * height from the model. It does not call contentHeight, which estimates that height from font
 * metrics through questionText and textHeight. IslandShape then turns a rectangle into the path
 * that the view fills, clips to and tests hits against.
 */
#include "NotchLayout.h"

#include "BrandTheme.h"
#include "NotchModel.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace quorb::lecture::NotchLayout {

namespace {
// The outline's body is inset by the flare of 6 on each side.
constexpr double pad = 12;
} // namespace

// Follows the notch height but stays at 64 or more: a height of 32 gives 83.2, while 24 would give
// 62.4 and is raised to 64.
double sideSlot(double notchHeight) {
    return std::max(notchHeight * 2.6, 64.0);
}

// Around a notch 180 wide and 32 high, the compact island is 12 + 2 * 83.2 + 180 = 358.4 wide.
QSizeF islandSize(IslandPhase phase, const NotchModel& model) {
    const bool notch = model.hasNotch();
    const double nw = model.notchWidth();
    const double nh = model.notchHeight();
    const double side = sideSlot(nh);
    switch (phase) {
    case IslandPhase::idle:
        // Without a notch the idle island has a width but no height, so its outline is empty and
        // the view's hits() needs a strip of its own.
        return notch ? QSizeF(nw, nh) : QSizeF(120, 0);
    case IslandPhase::peek:
        if (notch)
            return {pad +
                        (model.peekMessage().isEmpty() ? nw + 64 : std::max(340.0, 2 * side + nw)),
                    nh + 24};
        return {model.peekMessage().isEmpty() ? 120.0 : 340.0, 28};
    case IslandPhase::compact:
        return notch ? QSizeF(pad + 2 * side + nw, nh) : QSizeF(220, 28);
    case IslandPhase::input:
        return {model.expandedWidth(), (notch ? nh : 0) + 46};
    case IslandPhase::expanded:
        // The lower bound leaves 40 below the notch even while the stored content height is still
        // 0.
        return {model.expandedWidth(), std::max(model.contentHeight(), (notch ? nh : 0) + 40)};
    }
    return {};
}

QString questionText(const QString& question, const QString& askedBy) {
    if (askedBy.isEmpty())
        return question;
    return askedBy + QStringLiteral(": ") + question;
}

namespace {
double lineHeightOf(const QFontMetricsF& metrics) {
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}
} // namespace

// Turns the measured height into a line count and back into whole lines. With a line height of 20,
// bounds of 40.5 give 2.025 - 0.05, which rounds up to two lines, so 40. Empty text still takes
// one line.
double textHeight(const QString& text, const QFont& font, double width, int maxLines) {
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, width, 1e7), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    const double lineHeight = lineHeightOf(metrics);
    // The 0.05 keeps a rounding excess from counting as an extra line.
    const int lines = int(std::ceil(bounds.height() / std::max(1.0, lineHeight) - 0.05));
    return lineHeight * std::max(1, std::min(lines, maxLines));
}

// The margins 52, 8 and 16 repeat the view's horizontal padding (twice 26), spacing and bottom
// padding, so both places must change together.
double contentHeight(const QString& question, const QString& askedBy, const QString& answer,
                     bool dimmed, double expandedWidth, bool hasNotch, double notchHeight,
                     const BrandTheme& theme) {
    const auto& types = theme.manifest().types;
    const QFont questionFont = theme.font(types.question);
    const QFont answerFont = theme.font(dimmed ? types.studentAnswer : types.answer);
    const double textWidth = std::max(expandedWidth - 52, 80.0);
    const double top = hasNotch ? notchHeight + 6 : 14;
    double block = top;
    if (!question.isEmpty())
        block = textHeight(questionText(question, askedBy), questionFont, textWidth, 3) + 8 + top;
    const double answerHeight =
        textHeight(answer.isEmpty() ? QStringLiteral("…") : answer, answerFont, textWidth, 6);
    const double total = theme.manifest().motion.stripeThickness + 8 + 16 + block + answerHeight;
    // Room for two answer lines, so a one-word answer does not make the island shrink to a sliver.
    const double minimum = top + 2 * lineHeightOf(QFontMetricsF(answerFont)) + 16;
    return std::max(std::ceil(total) + 4, minimum);
}

} // namespace quorb::lecture::NotchLayout

namespace quorb::lecture {

IslandShape IslandShape::forPhase(IslandPhase phase, bool hasNotch) {
    // Indexed by the enum's value: the table must keep the order and length of IslandPhase.
    static constexpr double radii[] = {8, 12, 12, 18, 22};
    return {hasNotch && phase != IslandPhase::idle ? 6.0 : 0.0, radii[int(phase)]};
}

QPainterPath IslandShape::path(const QRectF& rect) const {
    QPainterPath path;
    const double w = rect.width();
    const double h = rect.height();
    if (w <= 0 || h <= 0)
        return path;
    // Both curves shrink with a small rectangle so that they never cross. At 200 by 4 with a flare
    // of 6 and a radius of 12, f becomes 2 and r becomes 4 - 2 = 2.
    const double f = std::max(0.0, std::min(h * 0.5, std::min(w * 0.25, flare)));
    const double r = std::max(0.0, std::min(h - f, std::min((w - 2 * f) * 0.5, bottomRadius)));
    // Qt's y grows downwards: the top edge is rect.top().
    const double minX = rect.left(), maxX = rect.right(), top = rect.top(), bottom = rect.bottom();
    path.moveTo(minX, top);
    path.quadTo(minX + f, top, minX + f, top + f);
    path.lineTo(minX + f, bottom - r);
    path.quadTo(minX + f, bottom, minX + f + r, bottom);
    path.lineTo(maxX - f - r, bottom);
    path.quadTo(maxX - f, bottom, maxX - f, bottom - r);
    path.lineTo(maxX - f, top + f);
    path.quadTo(maxX - f, top, maxX, top);
    path.closeSubpath();
    return path;
}

} // namespace quorb::lecture
