#pragma once

#include <QString>

#include <optional>

namespace quorb::lecture {

// Three blocking, application-modal dialogs. Main thread only; each one first brings the
// application to the front.
namespace Dialogs {

// A line of text, trimmed; nothing when it is empty or the dialog was cancelled.
std::optional<QString> askText(const QString& title, const QString& message, const QString& initial,
                               const QString& ok);

// True when the destructive button was pressed.
bool confirm(const QString& title, const QString& message, const QString& destructive);

// A long text in a scrolling, read-only view.
void showText(const QString& title, const QString& text);

} // namespace Dialogs

} // namespace quorb::lecture
