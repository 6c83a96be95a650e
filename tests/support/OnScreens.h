#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace quorb::test {

// Runs `test` of this program again in a child process whose screens are `screens` (on the
// offscreen platform, at 96 dpi), with `marker` set to `value` in its environment so that the
// child knows it is the one to run the test. The child's output when it failed.
std::optional<QString> failsOnScreens(const QString& test, const QList<QRect>& screens,
                                      const QString& marker, const QString& value = "1");

} // namespace quorb::test
