#include "VolatileTrigger.h"

#include "LectureDate.h"
#include "LectureText.h"
#include "QuestionHeuristic.h"
#include "TextSimilarity.h"

#include <cmath>

namespace quorb::lecture {

namespace {

// Words are the maximal runs of characters that are not white space.
int wordCount(const QString& text) {
    int count = 0;
    bool inWord = false;
    for (const QString& character : LectureText::characters(text)) {
        const bool space = LectureText::isWhiteSpace(character);
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

// How similar a final transcript must be to the fired partial for the early request to cover it.
constexpr double finalMatchThreshold = 0.6;

// Timer slack: a check scheduled exactly `pauseSeconds` later may run a hair early.
constexpr double pauseTolerance = 0.01;

} // namespace

VolatileTrigger::VolatileTrigger(double pauseSeconds, int minWords)
    : pauseSeconds(pauseSeconds)
    , minWords(minWords)
    , lastUpdate_(LectureDate::distantPast()) {}

bool VolatileTrigger::qualifies(const QString& text) const {
    return wordCount(text) >= minWords && QuestionHeuristic::looksLikeQuestion(text);
}

VolatileTrigger::Action VolatileTrigger::update(const QString& text, const QDateTime& now) {
    lastText_ = text;
    lastUpdate_ = now;
    if (firedText_)
        return Action::none();
    if (!qualifies(text))
        return Action::none();
    if (LectureText::hasSuffix(LectureText::trimmed(text), QStringLiteral("?"))) {
        firedText_ = text;
        return Action::fireNow();
    }
    return Action::checkAfter(pauseSeconds);
}

std::optional<QString> VolatileTrigger::pauseElapsed(const QDateTime& now) {
    if (firedText_)
        return std::nullopt;
    const double quiet = LectureDate::secondsBetween(lastUpdate_, now);
    if (std::isnan(quiet) || quiet < pauseSeconds - pauseTolerance)
        return std::nullopt;
    if (!qualifies(lastText_))
        return std::nullopt;
    firedText_ = lastText_;
    return firedText_;
}

bool VolatileTrigger::finalize(const QString& text) {
    bool matched = false;
    if (firedText_) {
        matched = TextSimilarity::jaccard(*firedText_, text) >= finalMatchThreshold;
        firedText_.reset();
    }
    lastText_.clear();
    lastUpdate_ = LectureDate::distantPast();
    return matched;
}

void VolatileTrigger::reset() {
    firedText_.reset();
    lastText_.clear();
    lastUpdate_ = LectureDate::distantPast();
}

} // namespace quorb::lecture
