/*
 * Splits, counts, cuts and compares text along ICU's character boundaries and tests characters by
 * their Unicode properties. The boundary work all goes through forEachBoundary, which hands
 * code-unit ranges to a callback and stops when that returns false; trimmed and lowercased work on
 * the code units directly. One break iterator is kept per thread and shared by these calls.
 */
#include "LectureText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace quorb::lecture::LectureText {

namespace {

char32_t firstCodePoint(const QString& character) {
    if (character.isEmpty())
        return 0;
    const QChar high = character.at(0);
    // A surrogate without its partner is returned as its own value, not joined with what follows.
    if (high.isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, character.at(1));
    return high.unicode();
}

bool isWhiteSpaceCodePoint(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Calls `visit(start, end)` for each user-perceived character in order until it returns false.
// ICU's rules are current (Qt 6.4's own finder splits flag emoji, for one).
template <typename Visit> void forEachBoundary(const QString& text, Visit visit) {
    if (text.isEmpty())
        return;
    const auto codeUnits = [&] {
        // Without ICU's data every code unit stands alone; nothing is lost from the text.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!visit(i, i + 1))
                return;
        }
    };
    struct Closer {
        void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
    };
    // Kept between calls to avoid opening one each time, and per thread because an iterator holds
    // a position. A visit callback must not call a function that walks boundaries, as that would
    // give this same iterator another text in the middle of the loop.
    thread_local std::unique_ptr<UBreakIterator, Closer> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) {
            // Left empty so that the next call tries to open it again.
            iterator.reset();
            codeUnits();
            return;
        }
    }
    status = U_ZERO_ERROR;
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar*>(text.utf16()),
                 static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        codeUnits();
        return;
    }
    // Boundaries are code-unit offsets: "e", U+0301, "x" gives the ranges 0 to 2 and 2 to 3.
    qsizetype start = ubrk_first(iterator.get());
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE;
         end = ubrk_next(iterator.get())) {
        if (!visit(start, static_cast<qsizetype>(end)))
            break;
        start = end;
    }
    // The iterator keeps a pointer to the text; drop it before the text can go.
    UErrorCode cleared = U_ZERO_ERROR;
    ubrk_setText(iterator.get(), nullptr, 0, &cleared);
}

} // namespace

QStringList characters(const QString& text) {
    QStringList out;
    forEachBoundary(text, [&](qsizetype start, qsizetype end) {
        out.append(text.mid(start, end - start));
        return true;
    });
    return out;
}

qsizetype length(const QString& text) {
    qsizetype count = 0;
    forEachBoundary(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString prefix(const QString& text, qsizetype count) {
    // The callback below counts a character before it compares, so a count of 0 would otherwise
    // keep one.
    if (count <= 0)
        return {};
    qsizetype taken = 0;
    // Stands when the text runs out before the count is reached.
    qsizetype cut = text.size();
    forEachBoundary(text, [&](qsizetype, qsizetype end) {
        if (++taken < count)
            return true;
        cut = end;
        return false;
    });
    return text.left(cut);
}

bool hasSuffix(const QString& text, const QString& suffix) {
    if (suffix.isEmpty())
        return true;
    if (!text.endsWith(suffix))
        return false;
    // The match must start where a character of the text starts.
    const qsizetype start = text.size() - suffix.size();
    // Offset 0 is never the end of a character, so a suffix as long as the text is settled here.
    bool onBoundary = start == 0;
    forEachBoundary(text, [&](qsizetype, qsizetype end) {
        if (end >= start) {
            // For "e" plus U+0301 and the suffix U+0301, start is 1 but the first character ends
            // at 2, so the code units match and the answer is still false.
            onBoundary = onBoundary || end == start;
            return false;
        }
        return true;
    });
    return onBoundary;
}

QString trimmed(const QString& text) {
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every White_Space code point lies in the Basic Multilingual Plane.
    while (begin < end && isWhiteSpaceCodePoint(data[begin]))
        ++begin;
    while (end > begin && isWhiteSpaceCodePoint(data[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString lowercased(const QString& text) {
    if (text.isEmpty())
        return text;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto sourceLength = static_cast<int32_t>(text.size());
    // Lower-casing can lengthen text, as U+0130 becomes two code units. Twenty of them need 40
    // where the buffer has 36, so the first call overflows and reports 40, and the second runs
    // with exactly that size.
    std::vector<UChar> buffer(static_cast<size_t>(sourceLength) + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()), source,
                                   sourceLength, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<size_t>(written));
        status = U_ZERO_ERROR;
        written = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()), source,
                               sourceLength, "", &status);
    }
    if (U_FAILURE(status))
        return text.toLower();
    return QString(reinterpret_cast<const QChar*>(buffer.data()), written);
}

bool isWhiteSpace(const QString& character) {
    return !character.isEmpty() && isWhiteSpaceCodePoint(firstCodePoint(character));
}

bool isLetterOrNumber(const QString& character) {
    if (character.isEmpty())
        return false;
    const auto c = static_cast<UChar32>(firstCodePoint(character));
    // The numeric type lets in characters such as "½" that are not alphabetic.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWordCharacter(const QString& character) {
    return character == QLatin1String("'") || isLetterOrNumber(character);
}

} // namespace quorb::lecture::LectureText
