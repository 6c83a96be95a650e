/*
 * Recognises repeated questions by comparing word sets instead of raw text. A question is split
 * into tokens and reduced to three forms: the joined text, the token set, and the content set
 * without fillers. isDuplicate compares these forms with the stored entries still inside the
 * window and changes nothing. registerQuestion appends to the same list and prunes it, so entries
 * stay in registration order, which recentQuestionsText relies on to pick the latest.
 */
#include "QuestionDeduplicator.h"

#include "LectureDate.h"
#include "LectureText.h"

#include <algorithm>

namespace quorb::lecture {

namespace {

struct Forms {
    QString normalized;
    QSet<QString> tokens;
    QSet<QString> content;
};

Forms formsOf(const QStringList& tokens) {
    Forms forms;
    forms.normalized = tokens.join(QLatin1Char(' '));
    forms.tokens = QSet<QString>(tokens.cbegin(), tokens.cend());
    forms.content = forms.tokens;
    for (const QString& filler : QuestionDeduplicator::fillerWords())
        forms.content.remove(filler);
    return forms;
}

bool isSubset(const QSet<QString>& smaller, const QSet<QString>& larger) {
    return std::all_of(smaller.cbegin(), smaller.cend(),
                       [&](const QString& word) { return larger.contains(word); });
}

// Tries the tests from strict to loose. "what is osmosis" and "can you tell me what osmosis is"
// share 3 of 7 tokens, about 0.43, yet both have the content set {osmosis} and so match by
// content.
bool matches(const Forms& question, const QuestionDeduplicator::Entry& entry, double threshold) {
    if (question.normalized == entry.normalized)
        return true;
    // intersect and unite change the set they are called on, so each works on a copy.
    const qsizetype shared = QSet<QString>(question.tokens).intersect(entry.tokens).size();
    const qsizetype all = QSet<QString>(question.tokens).unite(entry.tokens).size();
    if (all > 0 && static_cast<double>(shared) / static_cast<double>(all) >= threshold)
        return true;
    // Two questions made only of fillers, such as "what is it" and "can you say that", both have
    // empty content and would otherwise count as equal.
    if (question.content.isEmpty() || entry.content.isEmpty())
        return false;
    if (question.content == entry.content)
        return true;
    const bool questionIsSmaller = question.content.size() <= entry.content.size();
    const QSet<QString>& smaller = questionIsSmaller ? question.content : entry.content;
    const QSet<QString>& larger = questionIsSmaller ? entry.content : question.content;
    // The subset test needs three content words, since one or two shared topic words would match
    // many different questions.
    return smaller.size() >= 3 && isSubset(smaller, larger);
}

} // namespace

QuestionDeduplicator::QuestionDeduplicator(double windowSeconds, double jaccardThreshold)
    : windowSeconds_(windowSeconds)
    , jaccardThreshold_(jaccardThreshold) {}

QStringList QuestionDeduplicator::tokens(const QString& text) {
    QString spaced;
    // Each other character becomes a space, so "What's" splits in two; that is why the filler list
    // holds a lone "s".
    for (const QString& character : LectureText::characters(LectureText::lowercased(text)))
        spaced += LectureText::isLetterOrNumber(character) ? character : QStringLiteral(" ");
    return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QSet<QString>& QuestionDeduplicator::fillerWords() {
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "what", "s",    "is",   "are", "the", "a",      "an",      "of",      "to",       "in",
            "on",   "for",  "does", "do",  "did", "can",    "could",   "would",   "will",     "you",
            "your", "we",   "i",    "me",  "us",  "anyone", "anybody", "someone", "somebody", "who",
            "know", "tell", "so",   "um",  "uh",  "okay",   "ok",      "right",   "well",     "now",
            "it",   "that", "this", "and", "or",  "be",     "please",  "say",     "think"};
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// The comparison is negated because a NaN age compares false, which keeps the entry inside the
// window.
bool QuestionDeduplicator::isWithinWindow(const Entry& entry, const QDateTime& now) const {
    // An entry dated after `now` counts, and so does one whose age cannot be told.
    return !(LectureDate::secondsBetween(entry.date, now) > windowSeconds_);
}

bool QuestionDeduplicator::isDuplicate(const QString& question, const QDateTime& now) const {
    const QStringList words = tokens(question);
    if (words.isEmpty())
        return true;
    const Forms forms = formsOf(words);
    return std::any_of(entries_.cbegin(), entries_.cend(), [&](const Entry& entry) {
        return isWithinWindow(entry, now) && matches(forms, entry, jaccardThreshold_);
    });
}

void QuestionDeduplicator::registerQuestion(const QString& question, const QDateTime& now) {
    const QStringList words = tokens(question);
    if (words.isEmpty())
        return;
    Forms forms = formsOf(words);
    entries_.append(
        Entry{std::move(forms.normalized), std::move(forms.tokens), std::move(forms.content), now});
    // With a 60 second window, an entry stops matching after 60 seconds and is removed by the
    // first registration that finds it older than 240.
    const double keep = 4 * windowSeconds_;
    entries_.removeIf(
        [&](const Entry& entry) { return LectureDate::secondsBetween(entry.date, now) > keep; });
}

bool QuestionDeduplicator::registerIfNew(const QString& question, const QDateTime& now) {
    // The check must come first, because a registered question would match itself.
    if (isDuplicate(question, now))
        return false;
    registerQuestion(question, now);
    return true;
}

QStringList QuestionDeduplicator::recentQuestionsText(const QDateTime& now, int limit) const {
    QStringList recent;
    for (const Entry& entry : entries_) {
        if (isWithinWindow(entry, now))
            recent.append(entry.normalized);
    }
    // A negative limit counts as 0 and gives an empty list. With five recent entries and a limit
    // of 2, mid(3) keeps the last two.
    const qsizetype keep = std::max(limit, 0);
    if (recent.size() > keep)
        recent = recent.mid(recent.size() - keep);
    return recent;
}

} // namespace quorb::lecture
