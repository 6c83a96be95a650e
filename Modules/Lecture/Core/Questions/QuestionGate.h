#pragma once

#include "GateOutcome.h"
#include "QuestionDeduplicator.h"

#include <QDateTime>
#include <QString>

namespace quorb::lecture::QuestionGate {

// Judges a finished reply: unreadable, not a question, incomplete or already handled replies are
// ignored; a shown question is registered in `dedup` (and only then).
GateOutcome evaluate(const QString& raw, QuestionDeduplicator& dedup, const QDateTime& now);

} // namespace quorb::lecture::QuestionGate
