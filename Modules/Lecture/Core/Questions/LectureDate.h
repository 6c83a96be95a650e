#pragma once

#include <QDateTime>

// Moments for the question pipeline's pure values, which never read the clock themselves.
namespace quorb::lecture::LectureDate {

// A moment before anything that happens: 0001-01-01 00:00:00 UTC.
QDateTime distantPast();

// `to` minus `from` in seconds; not a number when either moment is invalid.
double secondsBetween(const QDateTime& from, const QDateTime& to);

} // namespace quorb::lecture::LectureDate
