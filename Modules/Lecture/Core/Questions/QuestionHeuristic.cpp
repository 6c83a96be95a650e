/*
 * Guesses from wording alone whether speech is a question. looksLikeQuestion first searches the
 * raw text for a question mark, then lower-cases it and reduces it to words separated by single
 * spaces. Those words are searched for cue phrases, and finally the first word that is not a
 * filler is compared with the leading cues. The three word lists are built once, on first use.
 */
#include "QuestionHeuristic.h"

#include "LectureText.h"

namespace quorb::lecture::QuestionHeuristic {

// Entries must be lower case with single spaces between words, since they are compared with text
// cleaned that way; a capital letter would keep a cue from ever matching.
const QStringList& cues() {
    static const QStringList list = {
        QStringLiteral("what"),
        QStringLiteral("what's"),
        QStringLiteral("whats"),
        QStringLiteral("why"),
        QStringLiteral("how"),
        QStringLiteral("who"),
        QStringLiteral("whom"),
        QStringLiteral("which"),
        QStringLiteral("when"),
        QStringLiteral("where"),
        QStringLiteral("anyone"),
        QStringLiteral("anybody"),
        QStringLiteral("someone"),
        QStringLiteral("somebody"),
        QStringLiteral("can you"),
        QStringLiteral("could you"),
        QStringLiteral("tell me"),
        QStringLiteral("give me"),
        QStringLiteral("name a"),
        QStringLiteral("name the"),
        QStringLiteral("name one"),
        QStringLiteral("calculate"),
        QStringLiteral("guess"),
        QStringLiteral("remember"),
        QStringLiteral("any ideas"),
        QStringLiteral("is it"),
        QStringLiteral("are there"),
        QStringLiteral("does anyone"),
        QStringLiteral("do you know"),
        QStringLiteral("who can"),
        QStringLiteral("who knows"),
        QStringLiteral("raise your hand"),
        QStringLiteral("name two"),
        QStringLiteral("name three"),
        QStringLiteral("give an example"),
        QStringLiteral("true or false"),
        QStringLiteral("finish the sentence"),
        QStringLiteral("fill in"),
        QStringLiteral("what do we call"),
        QStringLiteral("how about"),
        QStringLiteral("anyone want"),
        QStringLiteral("what's the"),
        QStringLiteral("what are"),
        QStringLiteral("how many"),
        QStringLiteral("how much"),
        QStringLiteral("why do"),
        QStringLiteral("why does"),
        QStringLiteral("what happens"),
    };
    return list;
}

// Each entry must be a single word, because it is compared with one word of the speech. These
// words are too common in plain statements to count anywhere else than at the start.
const QStringList& leadingCues() {
    static const QStringList list = {
        QStringLiteral("explain"), QStringLiteral("define"), QStringLiteral("describe"),
        QStringLiteral("solve"),   QStringLiteral("name"),   QStringLiteral("list"),
        QStringLiteral("compare"),
    };
    return list;
}

const QSet<QString>& fillers() {
    static const QSet<QString> set = {
        QStringLiteral("so"),  QStringLiteral("okay"),    QStringLiteral("ok"),
        QStringLiteral("now"), QStringLiteral("alright"), QStringLiteral("and"),
        QStringLiteral("um"),  QStringLiteral("uh"),      QStringLiteral("well"),
    };
    return set;
}

bool looksLikeQuestion(const QString& text) {
    const QStringList characters = LectureText::characters(text);
    if (characters.contains(QStringLiteral("?")))
        return true;

    QString spaced;
    for (const QString& character : LectureText::characters(LectureText::lowercased(text)))
        spaced += LectureText::isWordCharacter(character) ? character : QStringLiteral(" ");
    const QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // The spaces at both ends let a cue match at the edges while still matching whole words only:
    // " somewhat odd " does not contain " what ".
    const QString padded = QLatin1Char(' ') + words.join(QLatin1Char(' ')) + QLatin1Char(' ');
    for (const QString& cue : cues()) {
        if (padded.contains(QLatin1Char(' ') + cue + QLatin1Char(' ')))
            return true;
    }
    // The first word that is not a filler decides. "okay so define entropy" skips two words and
    // succeeds at "define", while "we define entropy" stops at "we" and fails.
    for (const QString& word : words) {
        if (!fillers().contains(word))
            return leadingCues().contains(word);
    }
    // Reached when there are no words or only fillers, as in "um okay".
    return false;
}

} // namespace quorb::lecture::QuestionHeuristic
