#pragma once

#include <QString>
#include <QStringList>

// Every text the lecture pipeline sends to the answer engine: three fixed system prompts and the
// builders of the matching user messages. Pure text, no state.
namespace quorb::lecture::Prompts {

// Turns the engine into a classifier that replies with one JSON object about the newest
// transcript lines.
const QString& detectionSystem();

// The user message of one detection request. Only strings of length zero count as empty: a
// string of blanks is copied unchanged.
QString detectionUser(const QString& summary, const QString& context, const QString& newest,
                      const QStringList& alreadyHandled, const QString& classNotes, bool forced);

// Keeps the rolling lecture summary that every routine detection message carries.
const QString& rollingSummarySystem();

QString rollingSummaryUser(const QString& previous, const QString& newText);

// Writes the key-point notes at the end of a lecture.
const QString& finalSummarySystem();

QString finalSummaryUser(const QString& transcript);

} // namespace quorb::lecture::Prompts
