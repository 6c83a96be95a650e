/*
 * Pulls single values out of JSON text that may break off at any point, without parsing the
 * object. Both readers split the text into characters, let valueStart find where the key's value
 * begins, and read on from that index. Searching is done in code units and reading in characters,
 * with indexAt as the bridge. Nothing is remembered between calls, so a caller passes the whole
 * text so far each time.
 */
#include "PartialJSON.h"

#include "LectureText.h"

#include <QStringList>

#include <algorithm>

namespace quorb::lecture::PartialJSON {

namespace {

// The text as user-perceived characters, with the code-unit offset each one starts at.
struct Characters {
    QStringList list;
    QList<qsizetype> starts;

    explicit Characters(const QString& text)
        : list(LectureText::characters(text)) {
        starts.reserve(list.size());
        qsizetype offset = 0;
        for (const QString& character : list) {
            starts.append(offset);
            offset += character.size();
        }
    }

    qsizetype size() const { return list.size(); }

    // The index of the character starting at `offset`, the end's index for the text's end, or
    // nothing when the offset falls inside a character.
    std::optional<qsizetype> indexAt(qsizetype offset) const {
        // With "e", U+0301, "x" the starts are 0 and 2: offset 2 gives index 1, offset 3 gives the
        // end index 2, and offset 1 gives nothing.
        const auto it = std::lower_bound(starts.cbegin(), starts.cend(), offset);
        if (it == starts.cend()) {
            const qsizetype end = list.isEmpty() ? 0 : starts.last() + list.last().size();
            return offset == end ? std::optional<qsizetype>(list.size()) : std::nullopt;
        }
        if (*it != offset)
            return std::nullopt;
        return it - starts.cbegin();
    }

    bool hasPrefixAt(qsizetype index, QLatin1String word) const {
        // A word that has only partly arrived, such as "tru", fails here and is not read past the
        // end.
        if (index + word.size() > list.size())
            return false;
        for (qsizetype k = 0; k < word.size(); ++k) {
            if (list[index + k] != QString(QLatin1Char(word[k])))
                return false;
        }
        return true;
    }
};

// The index of the first character of the key's value; nothing until a ":" has followed the key.
std::optional<qsizetype> valueStart(const QString& key, const QString& text,
                                    const Characters& characters) {
    if (text.isEmpty())
        return std::nullopt;
    // The quotes belong to the search, so "question" is not found inside "is_student_question".
    const QString quoted = QLatin1Char('"') + key + QLatin1Char('"');
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(quoted, from);
        if (found < 0)
            return std::nullopt;
        // Moved on before the checks, so each continue below looks behind this match and the loop
        // ends.
        from = found + quoted.size();
        // Inside an escaped string, not a key.
        if (found > 0 && text[found - 1] == QLatin1Char('\\'))
            continue;
        const std::optional<qsizetype> after = characters.indexAt(found + quoted.size());
        if (!after)
            continue;
        qsizetype i = *after;
        while (i < characters.size() && LectureText::isWhiteSpace(characters.list[i]))
            ++i;
        // Only white space follows so far, so a colon may still arrive.
        if (i == characters.size())
            return std::nullopt;
        // The same word as a value is followed by a comma or brace: in
        // {"a":"question","question":"x"} the first match is passed over and the second taken.
        if (characters.list[i] != QLatin1String(":"))
            continue;
        ++i;
        while (i < characters.size() && LectureText::isWhiteSpace(characters.list[i]))
            ++i;
        // May equal the number of characters when nothing follows the colon yet; callers must
        // check before they index.
        return i;
    }
}

std::optional<char32_t> hexScalar(const QString& digits) {
    // Counts code units, so four characters with a combining mark among them are refused.
    if (digits.size() != 4)
        return std::nullopt;
    char32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        char32_t digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        // "2026" goes through 2, 32 and 514 to 8230, which is U+2026.
        value = value * 16 + digit;
    }
    // Halves of a surrogate pair are no scalar values.
    if (value >= 0xD800 && value <= 0xDFFF)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<bool> boolValue(const QString& key, const QString& text) {
    const Characters characters(text);
    const std::optional<qsizetype> start = valueStart(key, text, characters);
    if (!start)
        return std::nullopt;
    if (characters.hasPrefixAt(*start, QLatin1String("true")))
        return true;
    if (characters.hasPrefixAt(*start, QLatin1String("false")))
        return false;
    return std::nullopt;
}

std::optional<PartialString> stringValue(const QString& key, const QString& text) {
    const Characters characters(text);
    const std::optional<qsizetype> start = valueStart(key, text, characters);
    if (!start || *start >= characters.size() || characters.list[*start] != QLatin1String("\""))
        return std::nullopt;

    const QStringList& list = characters.list;
    PartialString result;
    qsizetype i = *start + 1;
    while (i < list.size()) {
        const QString& c = list[i];
        // Only an unescaped quote gets here, because an escaped one is consumed together with its
        // backslash below.
        if (c == QLatin1String("\"")) {
            result.isComplete = true;
            return result;
        }
        if (c != QLatin1String("\\")) {
            result.value += c;
            ++i;
            continue;
        }
        // The text stops right after a backslash, so the escape is still unknown. What was read
        // before it is returned as incomplete.
        if (i + 1 >= list.size())
            return result;
        const QString& escaped = list[i + 1];
        if (escaped == QLatin1String("n") || escaped == QLatin1String("r") ||
            escaped == QLatin1String("t")) {
            result.value += QLatin1Char(' ');
            i += 2;
        } else if (escaped == QLatin1String("u")) {
            // The escape takes six characters: backslash, "u" and four digits. With fewer, it
            // waits for a later call with more text.
            if (i + 6 > list.size())
                return result;
            const QString digits = list.mid(i + 2, 4).join(QString());
            if (const std::optional<char32_t> scalar = hexScalar(digits))
                result.value += QString::fromUcs4(&*scalar, 1);
            // Steps over the escape even when its digits gave no scalar and nothing was added.
            i += 6;
        } else {
            result.value += escaped;
            i += 2;
        }
    }
    return result;
}

} // namespace quorb::lecture::PartialJSON
