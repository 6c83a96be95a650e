#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A cheap test of whether speech looks like a question, asked before any model is.
namespace quorb::lecture::QuestionHeuristic {

// Lower-case phrases of one to four words that mark a question anywhere in the speech.
const QStringList& cues();

// Imperative words that make a question when they open the speech.
const QStringList& leadingCues();

// Words skipped before a leading cue.
const QSet<QString>& fillers();

// True for a question mark anywhere, a cue phrase as whole words anywhere, or a leading cue as
// the first word that is not a filler.
bool looksLikeQuestion(const QString& text);

} // namespace quorb::lecture::QuestionHeuristic
