#pragma once

#include "Theme.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace quorb {

// A screen that says plainly that its content is not in this build: a title and lines under
// it, centred. Empty lines are left out.
QWidget* makePlaceholder(const QString& title, const QStringList& lines, const Theme& theme,
                         QWidget* parent);

} // namespace quorb
