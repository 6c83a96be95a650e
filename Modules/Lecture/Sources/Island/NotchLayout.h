#pragma once

#include "IslandPhase.h"

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace quorb::lecture {

class BrandTheme;
class NotchModel;

// The island's sizes per phase and the height of its expanded content: pure functions.
namespace NotchLayout {

// Width of each side slot of the compact pill around a notch.
double sideSlot(double notchHeight);

QSizeF islandSize(IslandPhase phase, const NotchModel& model);

// The question line: "asker: question", or the question alone.
QString questionText(const QString& question, const QString& askedBy);

// The height `text` needs at `width` in `font`, in whole lines of the font, from one up to
// `maxLines`.
double textHeight(const QString& text, const QFont& font, double width, int maxLines);

double contentHeight(const QString& question, const QString& askedBy, const QString& answer,
                     bool dimmed, double expandedWidth, bool hasNotch, double notchHeight,
                     const BrandTheme& theme);

} // namespace NotchLayout

// The island's outline: the top corners flare out into the screen's top edge, the bottom
// corners are rounded.
struct IslandShape {
    double flare = 0;
    double bottomRadius = 0;

    // The values the view uses in `phase`.
    static IslandShape forPhase(IslandPhase phase, bool hasNotch);

    QPainterPath path(const QRectF& rect) const;
};

} // namespace quorb::lecture
