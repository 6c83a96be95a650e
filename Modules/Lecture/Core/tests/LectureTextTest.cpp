/*
 * Checks text helpers that work on characters as a reader sees them, not on UTF-16 units or code
 * points. The constants below each look like one character but consist of several code points, so
 * a helper that counts or cuts by unit fails on them. Counting, cutting and suffixes come first,
 * then trimming and lower case, then the properties of single characters.
 */
#include "Questions/LectureText.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// "e" + combining acute, a family emoji (four people joined by zero-width joiners), a flag.
const QString eAcute = QStringLiteral("e\u0301");
// Seven code points in eleven UTF-16 units: four people of two units each and three joiners.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");

TEST(LectureText, CountsAndCutsUserPerceivedCharacters) {
    // Twenty UTF-16 units in five characters: 2 + 11 + 4 + 2 + 1, with CR LF counted as one.
    const QString text = eAcute + family + flag + QStringLiteral("\r\nx");
    EXPECT_EQ(LectureText::length(text), 5);
    EXPECT_EQ(LectureText::characters(text),
              QStringList({eAcute, family, flag, QStringLiteral("\r\n"), QStringLiteral("x")}));
    EXPECT_EQ(LectureText::prefix(text, 2), eAcute + family);
    // Asking for more than there is gives the whole text.
    EXPECT_EQ(LectureText::prefix(text, 9), text);
    EXPECT_EQ(LectureText::prefix(text, 0), QString());
    EXPECT_EQ(LectureText::length(QString()), 0);
    EXPECT_TRUE(LectureText::characters(QString()).isEmpty());
}

TEST(LectureText, SuffixEndsOnACharacterBoundary) {
    EXPECT_TRUE(LectureText::hasSuffix(QStringLiteral("why?"), QStringLiteral("?")));
    // The accent joins the question mark before it, so the last character is the accented mark and
    // not "?".
    EXPECT_FALSE(LectureText::hasSuffix(QStringLiteral("why?\u0301"), QStringLiteral("?")));
    EXPECT_FALSE(LectureText::hasSuffix(QStringLiteral("cafe\u0301"), QStringLiteral("e")));
    EXPECT_FALSE(LectureText::hasSuffix(QStringLiteral("?"), QStringLiteral("??")));
}

TEST(LectureText, TrimsUnicodeWhiteSpaceOnly) {
    // No-break space, ideographic space, line separator, next line; the zero-width space is not
    // white space.
    EXPECT_EQ(LectureText::trimmed(QStringLiteral("\u00A0\u3000 a b\u2028\u0085\t\n")),
              QStringLiteral("a b"));
    EXPECT_EQ(LectureText::trimmed(QStringLiteral("\u200Ba\u200B")),
              QStringLiteral("\u200Ba\u200B"));
    EXPECT_EQ(LectureText::trimmed(QStringLiteral(" \n ")), QString());
}

TEST(LectureText, LowerCasesFullyInEveryLocale) {
    // Capital I with dot above lower-cases to "i" and a combining dot, outside Turkish too.
    EXPECT_EQ(LectureText::lowercased(QStringLiteral("\u0130STANBUL")),
              QStringLiteral("i\u0307stanbul"));
    // Lower-casing is not case folding: the sharp s is lower case already and stays, where folding
    // would make it "ss".
    EXPECT_EQ(LectureText::lowercased(QStringLiteral("\u00C9COLE Stra\u00DFe")),
              QStringLiteral("\u00E9cole stra\u00DFe"));
}

TEST(LectureText, LetterNumberAndWhiteSpaceProperties) {
    struct Case {
        QString character;
        bool letterOrNumber;
        // Differs from letterOrNumber in one row below, the ASCII apostrophe; the typographic one
        // is no word character.
        bool word;
        bool space;
    };
    // The first code point decides for a character with a combining mark: an accented blank is
    // still white space. The mathematical digit takes two UTF-16 units, so looking at single units
    // would miss that it is a number. An empty string has none of the properties.
    const Case cases[] = {
        {QStringLiteral("a"), true, true, false},
        {eAcute, true, true, false},
        {QStringLiteral("\u00E9"), true, true, false},
        {QStringLiteral("\u4E2D"), true, true, false},     // CJK ideograph
        {QStringLiteral("\u0663"), true, true, false},     // Arabic-Indic digit three
        {QStringLiteral("\u00BD"), true, true, false},     // vulgar fraction one half
        {QStringLiteral("\u2167"), true, true, false},     // Roman numeral eight
        {QStringLiteral("\U0001D7CE"), true, true, false}, // mathematical bold digit zero
        {QStringLiteral("'"), false, true, false},
        {QStringLiteral("\u2019"), false, false, false}, // right single quotation mark
        {QStringLiteral("-"), false, false, false},
        {QStringLiteral("_"), false, false, false},
        {family, false, false, false},
        {QStringLiteral(" \u0301"), false, false, true},
        {QStringLiteral("\r\n"), false, false, true},
        {QStringLiteral("\u00A0"), false, false, true},
        {QString(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character.toStdString());
        EXPECT_EQ(LectureText::isLetterOrNumber(c.character), c.letterOrNumber);
        EXPECT_EQ(LectureText::isWordCharacter(c.character), c.word);
        EXPECT_EQ(LectureText::isWhiteSpace(c.character), c.space);
    }
}

} // namespace
