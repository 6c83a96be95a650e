#pragma once

#include <QDateTime>
#include <QString>

namespace quorb::messages {

// Locale-aware date and time texts in the user's locale (QLocale's default) and local time zone,
// in the styles a message row uses. ICU gives the styles that Qt's formats lack.
namespace DateText {

// The date alone, abbreviated: "Dec 16, 2026".
QString abbreviatedDate(const QDateTime& at);
// The time alone, short: "3:04 PM".
QString shortTime(const QDateTime& at);
// The complete date with the short time: "Wednesday, December 16, 2026 at 3:04 PM".
QString completeDateShortTime(const QDateTime& at);

} // namespace DateText

} // namespace quorb::messages
