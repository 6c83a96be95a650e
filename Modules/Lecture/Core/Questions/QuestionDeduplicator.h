#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quorb::lecture {

// Remembers the questions already shown so the same question, reworded or repeated, is not
// answered twice within a time window.
class QuestionDeduplicator {
public:
    struct Entry {
        // The question's tokens joined by single spaces.
        QString normalized;
        QSet<QString> tokens;
        // The tokens that are not filler words.
        QSet<QString> content;
        QDateTime date;
    };

    QuestionDeduplicator(double windowSeconds, double jaccardThreshold);

    // How long a registered question counts as handled.
    double windowSeconds() const { return windowSeconds_; }
    // The token-set similarity from which two questions are the same.
    double jaccardThreshold() const { return jaccardThreshold_; }

    // Lower-cased runs of letters and numbers, in order, repeats kept: "What's" gives what, s.
    static QStringList tokens(const QString& text);

    // Words that say nothing about what a question is about.
    static const QSet<QString>& fillerWords();

    // Whether the question counts as handled at `now`. A question without a letter or digit
    // always does.
    bool isDuplicate(const QString& question, const QDateTime& now) const;

    // Remembers the question as handled at `now` and forgets entries older than four windows.
    void registerQuestion(const QString& question, const QDateTime& now);

    // Registers the question unless it is a duplicate; true when it was registered.
    bool registerIfNew(const QString& question, const QDateTime& now);

    // The normalized texts of the last `limit` questions registered within the window, oldest
    // first.
    QStringList recentQuestionsText(const QDateTime& now, int limit) const;

    // How many entries are stored, expired ones included (they go at the next registration).
    qsizetype storedCount() const { return entries_.size(); }

private:
    bool isWithinWindow(const Entry& entry, const QDateTime& now) const;

    double windowSeconds_;
    double jaccardThreshold_;
    QList<Entry> entries_;
};

} // namespace quorb::lecture
