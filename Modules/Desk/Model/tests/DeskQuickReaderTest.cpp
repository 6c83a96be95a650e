/*
 * Runs batch lines through three routes and requires the same outcome from them: the full decoder
 * as reference, DeskEvents::quickDecode, and LiveDeskAPI::batchFromLine. Two helpers wrap a
 * fragment in an otherwise well-formed batch, so a case usually turns on that fragment. Results
 * are compared as text made by test::eventsText, which takes an empty result as well as a batch.
 * Each case also fixes whether the quick reader accepts the line or returns nothing.
 */
#include "../fuzz/DeskEventsText.h"
#include "DecodeError.h"
#include "DeskEvents.h"
#include "LiveDeskAPI.h"

#include <gtest/gtest.h>

using namespace quorb;

namespace {

// Turns a DecodeError into an empty optional, so a rejected line has a reference value like any
// other. Another kind of exception is not caught and fails the test.
std::optional<DeskEvents> fullDecode(const QString& text) {
    try {
        return DeskEvents::decode(text.toUtf8());
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// The message goes in unquoted and unchecked as the sole array element. A case can therefore pass
// something that is not an object, such as "m" in quotes, or break the whole line with a trailing
// comma.
QString batchWith(const QString& message) {
    return R"({"cursor":"c","reset":false,"messages":[)" + message +
           R"(],"pending":[],"status":"ready"})";
}

// The one tool, the file list and the totals are fixed and well formed, so the outcome depends on
// counts, which is inserted raw and may be an array or hold duplicate keys.
QString activityWith(const QString& counts) {
    return batchWith(R"({"id":"t","kind":"activity","activity":{"tools":[{"id":"1","name":"Read",)"
                     R"("label":"a.ts","state":"done","lines":3}],"counts":)" +
                     counts + R"(,"files":["a.ts"],"added":1,"removed":0,"more":0}})");
}

} // namespace

// The quick reader takes plain lines and leaves the rest to the full decoder; either way a line
// reads exactly as the full decoder alone reads it.
TEST(DeskQuickReaderTest, ReadsEveryLineAsTheFullDecoderDoes) {
    // Forty objects nested around the number 1. Placed in a message, they sit below the batch
    // object, the messages array and the message itself, which is deeper than the quick reader
    // follows.
    const QString deep = QString(R"({"x":)").repeated(40) + "1" + QString("}").repeated(40);
    // The id cases probe the range of a signed 64-bit integer, which ends just above 9.223e18:
    // 9.2e18 is taken, 9.3e18 is not, and -9.223372036854775808e18 is exactly the lowest value and
    // is taken. Written out as 9223372036854775807, the highest value fits too, yet is left to the
    // full decoder.
    const struct {
        QString text;
        bool quick;
    } cases[] = {
        {batchWith(R"({"id":"m","text":"plain"})"), true},
        // Text: escapes, text beyond ASCII as it stands, escapes beyond ASCII, surrogates.
        {batchWith(R"({"id":"m","text":"a\"b\\c\/d\b\f\n\r\t\u0041\u0000"})"), true},
        {batchWith(QString::fromUtf8(R"({"id":"m","text":"café ☃"})")), true},
        {batchWith(R"({"id":"m","text":"caf\u00e9"})"), false},
        {batchWith(R"({"id":"m","text":"\ud83d\ude00"})"), false},
        {batchWith(QString::fromUtf8(R"({"id":"m","text":"😀"})")), false},
        {batchWith(R"({"id":"m","text":"\ud83d"})"), false},
        {batchWith(R"({"id":"m","text":"a)" + QString(QChar(0x01)) + R"("})"), false},
        {batchWith(R"({"id":"m","text":"\x"})"), false},
        {batchWith(R"({"\u0069d":"escaped key"})"), true},
        {batchWith(R"({"id":"m","text":")" + QString(QChar(0x85)) + QChar(0x7F) + R"("})"), true},
        // The full parser drops U+FEFF at the start of a string, key or text.
        {batchWith(R"({"id":"m","text":")" + QString(QChar(0xFEFF)) + R"(a"})"), false},
        {batchWith(R"({")" + QString(QChar(0xFEFF)) + R"(id":"m"})"), false},
        {QString(QChar(0xFEFF)) + batchWith(R"({"id":"m"})"), false},
        // Times: every number form, and those left to the full parser.
        {batchWith(R"({"id":"m","at":1})"), true},
        {batchWith(R"({"id":"m","at":1.0})"), true},
        {batchWith(R"({"id":"m","at":1e3})"), true},
        {batchWith(R"({"id":"m","at":-0})"), true},
        {batchWith(R"({"id":"m","at":-0.0})"), true},
        {batchWith(R"({"id":"m","at":1700000000.25,"sent_at":2.5E+2,"read_at":-1e-2})"), true},
        {batchWith(R"({"id":"m","at":12345678901234567890})"), false},
        {batchWith(R"({"id":"m","at":1.5e300})"), false},
        {batchWith(R"({"id":"m","at":1e400})"), false},
        {batchWith(R"({"id":"m","at":"1"})"), true},
        {batchWith(R"({"id":"m","at":01})"), false},
        {batchWith(R"({"id":"m","at":1.})"), false},
        {batchWith(R"({"id":"m","at":.5})"), false},
        {batchWith(R"({"id":"m","at":+1})"), false},
        // Ids: text or a whole number; anything else fails the batch.
        {batchWith(R"({"id":42})"), true},
        {batchWith(R"({"id":-0})"), true},
        {batchWith(R"({"id":1.0})"), true},
        {batchWith(R"({"id":1e3})"), true},
        {batchWith(R"({"id":9.2e18})"), true},
        {batchWith(R"({"id":9.3e18})"), false},
        {batchWith(R"({"id":-9.223372036854775808e18})"), true},
        {batchWith(R"({"id":9223372036854775807})"), false},
        {batchWith(R"({"id":9223372036854775808})"), false},
        {batchWith(R"({"id":1.5})"), false},
        {batchWith(R"({"id":null})"), false},
        {batchWith(R"({"speaker":"Claude"})"), false},
        {batchWith(R"("m")"), false},
        // Booleans are only true and false.
        {batchWith(R"({"id":"m","pending":true,"state":"queued"})"), true},
        {batchWith(R"({"id":"m","pending":1})"), true},
        {batchWith(R"({"id":"m","pending":"true","state":"bogus"})"), true},
        {R"({"reset":1,"messages":[],"pending":[],"status":"ready"})", false},
        {R"({"reset":true,"messages":[],"pending":[],"status":"working","cursor":null})", true},
        {R"({"reset":false,"messages":[],"pending":[],"status":"ready","cursor":5})", false},
        {R"({"reset":false,"messages":[],"pending":[],"status":"busy"})", false},
        {R"({"reset":false,"messages":[],"pending":[],"status":"ready","working":{"label":5,)"
         R"("since":"x"}})",
         true},
        {R"({"reset":false,"messages":[],"pending":[],"status":"ready","working":[]})", false},
        {R"({"reset":false,"messages":[],"pending":[],"status":"ready","todos":[{"id":"1",)"
         R"("text":"t","state":"completed"}]})",
         true},
        {R"({"reset":false,"messages":[],"pending":[],"status":"ready","todos":[{"id":1,)"
         R"("text":"t","state":"completed"}]})",
         false},
        // Duplicate keys, at any level.
        {R"({"reset":false,"messages":[],"pending":[],"status":"ready","status":"working"})",
         false},
        {batchWith(R"({"id":"a","id":"b"})"), false},
        {activityWith(R"({"Read":1,"Read":2})"), false},
        // Activities: read in full, or dropped alone when damaged.
        {activityWith(R"({"Read":1,"Edit":2})"), true},
        {activityWith(R"({"Read":1.5})"), true},
        {activityWith(R"([])"), true},
        // Unknown keys nest freely up to a depth; the whole line must be one object.
        {batchWith(R"({"id":"m","x":{"y":[1,{"z":null},[],{}],"w":false}})"), true},
        {batchWith(R"({"id":"m","x":)" + deep + "}"), false},
        {" \t" + batchWith(R"({"id":"m"})") + " \r\n", true},
        {batchWith(R"({"id":"m"})") + " x", false},
        {batchWith(R"({"id":"m"})") + "}", false},
        {batchWith(R"({"id":"m",})"), false},
        {"[]", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Adds the line itself to a failure message, since the cases have no names.
        SCOPED_TRACE(c.text.toStdString());
        const auto quick = DeskEvents::quickDecode(c.text);
        const QByteArray full = test::eventsText(fullDecode(c.text));
        EXPECT_EQ(quick.has_value(), c.quick);
        // When the quick reader declines there is nothing to compare here: the full decoder may
        // still have read a batch, so comparing an empty result with it would fail on valid lines.
        if (quick) {
            EXPECT_EQ(test::eventsText(quick), full);
        }
        // Runs for declined lines too, and so covers the hand-over to the full decoder. The "data:
        // " prefix is the field name of a server-sent event, which has to be removed before
        // decoding.
        EXPECT_EQ(test::eventsText(LiveDeskAPI::batchFromLine("data: " + c.text)), full);
    }
}
