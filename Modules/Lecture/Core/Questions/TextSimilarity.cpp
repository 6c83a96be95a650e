/*
 * Scores how much two texts overlap in words, ignoring order and repeats. "what is osmosis" and
 * "what is osmosis again" share 3 of 4 tokens, giving 0.75.
 */
#include "TextSimilarity.h"

#include "QuestionDeduplicator.h"

#include <QSet>

namespace quorb::lecture::TextSimilarity {

double jaccard(const QString& a, const QString& b) {
    const QStringList tokensA = QuestionDeduplicator::tokens(a);
    const QStringList tokensB = QuestionDeduplicator::tokens(b);
    const QSet<QString> setA(tokensA.cbegin(), tokensA.cend());
    const QSet<QString> setB(tokensB.cbegin(), tokensB.cend());
    const qsizetype all = QSet<QString>(setA).unite(setB).size();
    // Avoids dividing zero by zero when neither text has tokens.
    if (all == 0)
        return 0;
    const qsizetype shared = QSet<QString>(setA).intersect(setB).size();
    return static_cast<double>(shared) / static_cast<double>(all);
}

} // namespace quorb::lecture::TextSimilarity
