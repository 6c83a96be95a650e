#pragma once

#include <QDateTime>
#include <QString>

namespace quorb::lecture {

// The Lecture module's plain-text diagnostic files ("latency.log", "notch.log") in its log
// folder. Safe on any thread; failures are silent, the line is simply lost.
namespace DiagnosticLog {

inline const QString latencyLog = QStringLiteral("latency.log");
inline const QString notchLog = QStringLiteral("notch.log");

// $XDG_STATE_HOME/Tembrel, else ~/.local/state/Tembrel.
QString folder();

// "2026-01-31T09:15:02.345Z": UTC, milliseconds, whatever the time zone and locale.
QString timeStamp(const QDateTime& time);

// Appends time stamp, a blank, the message and a line feed to `fileName` in the folder, created
// 0600 when missing. A link at that name is never followed and nothing but a regular file is
// written to: the line is lost.
void append(const QString& message, const QString& fileName);

} // namespace DiagnosticLog

} // namespace quorb::lecture
