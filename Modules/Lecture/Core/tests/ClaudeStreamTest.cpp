/*
 * Checks the two halves of talking to the Claude command line tool: the argument lists it is
 * started with, and the JSON lines written to it and read from it. The argument test builds its
 * expected lists from small helpers and compares whole lists, so order counts as much as content.
 * Outgoing messages are parsed back into JSON and examined by field, while incoming lines run
 * through tables that pair a raw line with the model name or event it must give. The tests share
 * no state and start no process.
 */
#include "CLI/ClaudeStream.h"
#include "CLI/ClaudeCLIArguments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorb::lecture;
using Level = ClaudeCLIArguments::Level;

namespace {

// Splits at single spaces and keeps empty parts, so a doubled space in the text would add an empty
// argument to the expected list.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(u' ');
}

// The common tail with model "m" and system prompt "S".
QStringList tail(Level level) {
    // These six words come first; the --tools value and the two flags after it bring the standard
    // tail to 6 + 1 + 2 = 9 entries, and the lean level adds two more for 11.
    QStringList list = words("--model m --no-session-persistence --system-prompt S --tools");
    // The value of --tools is appended as an element of its own, because the list must hold a
    // separate entry for it, between --tools and --strict-mcp-config.
    list << QString() << words("--strict-mcp-config --disable-slash-commands");
    if (level == Level::lean)
        list << words("--setting-sources project");
    return list;
}

// Turns one outgoing line back into its JSON object. The line must end in a newline and hold no
// other, since the newline marks the end of a message; line breaks inside the text therefore have
// to arrive escaped. The checks do not stop the test, and text that fails to parse gives an empty
// object, so the callers' field checks fail in turn.
QJsonObject parsed(const QString& line) {
    EXPECT_TRUE(line.endsWith(u'\n'));
    EXPECT_EQ(line.count(u'\n'), 1);
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace

TEST(ClaudeCLIArgumentsTest, CommandLines) {
    const QString m = QStringLiteral("m");
    const QString s = QStringLiteral("S");
    // Seven entries, against three in the one-shot head. Only the persistent form takes
    // stream-json as input and output; the one-shot form answers in plain text.
    const QStringList persistentHead = words("-p --input-format stream-json --output-format "
                                             "stream-json --verbose --include-partial-messages");
    const QStringList oneShotHead = words("-p --output-format text");
    struct Case {
        QStringList actual;
        QStringList expected;
        // Written as a literal, so that a slip made alike in the helpers and in the tested code
        // still shows up.
        qsizetype size;
    };
    // The sizes are head plus tail: 7 + 11 = 18 and 7 + 9 = 16 for the persistent form, 3 + 11 =
    // 14 and 3 + 9 = 12 for the one-shot form.
    const QList<Case> cases{
        {ClaudeCLIArguments::persistent(m, s, Level::lean), persistentHead + tail(Level::lean), 18},
        {ClaudeCLIArguments::persistent(m, s, Level::standard),
         persistentHead + tail(Level::standard), 16},
        {ClaudeCLIArguments::oneShot(m, s, Level::lean), oneShotHead + tail(Level::lean), 14},
        {ClaudeCLIArguments::oneShot(m, s, Level::standard), oneShotHead + tail(Level::standard),
         12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
        EXPECT_EQ(c.actual.size(), c.size);
    }
    // The whole prompt, line breaks included, is one argument.
    const QString prompt = QStringLiteral("line one\nline \"two\"");
    // Index 7 is the prompt: entries 0 to 2 are the head, 3 and 4 the model, 5 is
    // --no-session-persistence and 6 is --system-prompt.
    EXPECT_EQ(ClaudeCLIArguments::oneShot(QStringLiteral("sonnet"), prompt, Level::standard)[7],
              prompt);
    EXPECT_EQ(ClaudeCLIArguments::defaultModel, QStringLiteral("haiku"));
    EXPECT_EQ(ClaudeCLIArguments::defaultSummaryModel, QStringLiteral("sonnet"));
}

TEST(ClaudeStreamTest, UserMessageWithoutImages) {
    const QJsonObject message = parsed(ClaudeStream::userMessageLine(QStringLiteral("hi"), {}));
    EXPECT_EQ(message.value(QLatin1String("type")).toString(), QStringLiteral("user"));
    const QJsonObject inner = message.value(QLatin1String("message")).toObject();
    EXPECT_EQ(inner.value(QLatin1String("role")).toString(), QStringLiteral("user"));
    const QJsonArray content = inner.value(QLatin1String("content")).toArray();
    // Stops the test here on a wrong count, as the next check reads the first block.
    ASSERT_EQ(content.size(), 1);
    // Comparing whole objects also rules out extra keys in the block.
    EXPECT_EQ(content[0].toObject(), (QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                  {QStringLiteral("text"), QStringLiteral("hi")}}));
}

TEST(ClaudeStreamTest, UserMessageWithImagesFirstAndTextOnOneLine) {
    // Blanks at both ends and both kinds of line break must come back unchanged, while parsed()
    // still finds a single raw newline in the line.
    const QString text = QStringLiteral("  two\nlines\r\n ");
    // The base64 texts hold plus, slash and equals signs, which have to pass through the JSON
    // unaltered.
    const QList<ImageAttachment> images{
        {QStringLiteral("image/png"), QStringLiteral("iVBORw0K+/==")},
        {QStringLiteral("image/jpeg"), QStringLiteral("/9j/4AAQ")},
    };
    const QJsonArray content = parsed(ClaudeStream::userMessageLine(text, images))
                                   .value(QLatin1String("message"))
                                   .toObject()
                                   .value(QLatin1String("content"))
                                   .toArray();
    ASSERT_EQ(content.size(), 3);
    // Blocks 0 and 1 are the images in the order given; the text follows as block 2, whatever the
    // number of images before it.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject block = content[i].toObject();
        EXPECT_EQ(block.value(QLatin1String("type")).toString(), QStringLiteral("image"));
        EXPECT_EQ(block.value(QLatin1String("source")).toObject(),
                  (QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                               {QStringLiteral("media_type"), images[i].mediaType},
                               {QStringLiteral("data"), images[i].base64}}));
    }
    EXPECT_EQ(content[2].toObject().value(QLatin1String("text")).toString(), text);
    // An empty text is still sent, as an empty text block.
    const QJsonArray empty = parsed(ClaudeStream::userMessageLine(QString(), {}))
                                 .value(QLatin1String("message"))
                                 .toObject()
                                 .value(QLatin1String("content"))
                                 .toArray();
    EXPECT_EQ(empty[0].toObject().value(QLatin1String("text")).toString(), QString());
}

// A model is reported only for an object whose type is "system" and whose subtype is exactly
// "init". An init line with a missing or non-string model gives "?", so the caller can tell
// "started, model unknown" from nullopt, "not an init line". The word init elsewhere in the line,
// as in a note or an array, does not count, nor does the longer subtype "initial".
TEST(ClaudeStreamTest, InitModel) {
    struct Case {
        const char* line;
        std::optional<QString> model;
    };
    const QList<Case> cases{
        {R"({"type":"system","subtype":"init","model":"sonnet","tools":[]})",
         QStringLiteral("sonnet")},
        {R"({"type":"system","subtype":"init","model":7})", QStringLiteral("?")},
        {R"({"type":"system","subtype":"init"})", QStringLiteral("?")},
        {R"({"type":"system","subtype":"status","note":"init"})", std::nullopt},
        {R"({"type":"user","subtype":"init","model":"x"})", std::nullopt},
        {R"(["init"])", std::nullopt},
        {R"(not json "init")", std::nullopt},
        {R"({"type":"system","subtype":"initial","model":"x"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClaudeStream::initModel(QString::fromUtf8(c.line)), c.model) << c.line;
}

// Text comes only from a stream_event holding a content_block_delta with a text_delta whose text
// is a non-empty string; thinking, empty or numeric text is ignored. A result is a failure when
// is_error is the boolean true, or when a subtype is present and is not "success", even beside
// is_error false. A string "true" is no boolean and a missing subtype is no failure, so both of
// those count as success. A result that is not a string becomes an empty text.
TEST(ClaudeStreamTest, ParseLines) {
    using E = ClaudeStreamEvent;
    struct Case {
        const char* line;
        ClaudeStreamEvent event;
    };
    // The last row ends in a carriage return, which must not keep the line from being read. The
    // row with "Result" shows that the type is matched by exact letter case.
    const QList<Case> cases{
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hé"}}})",
         E::delta(QStringLiteral("Hé"))},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"x"}}})",
         E::ignore()},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})",
         E::ignore()},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":5}}})",
         E::ignore()},
        {R"({"type":"stream_event","event":{"type":"message_start","delta":{"type":"text_delta","text":"x"}}})",
         E::ignore()},
        {R"({"type":"stream_event","event":"content_block_delta"})", E::ignore()},
        {R"({"type":"result","subtype":"success","is_error":false,"result":"ok"})",
         E::result(QStringLiteral("ok"), false)},
        {R"({"type":"result","subtype":"error_max_turns"})", E::result(QString(), true)},
        {R"({"type":"result","subtype":"success","is_error":true,"result":"r"})",
         E::result(QStringLiteral("r"), true)},
        {R"({"type":"result","subtype":"error","is_error":false})", E::result(QString(), true)},
        {R"({"type":"result","is_error":"true","result":7})", E::result(QString(), false)},
        {R"({"type":"result"})", E::result(QString(), false)},
        {R"({"type":"system","subtype":"init"})", E::ignore()},
        {R"({"type":"user","message":{}})", E::ignore()},
        {R"({"type":"Result","result":"x"})", E::ignore()},
        {R"({"subtype":"success"})", E::ignore()},
        {"", E::ignore()},
        {"[1,2]", E::ignore()},
        {"plain text", E::ignore()},
        {"{\"type\":\"result\",\"result\":\"x\"}\r", E::result(QStringLiteral("x"), false)},
    };
    for (const Case& c : cases) {
        // The table holds UTF-8 bytes, so they are decoded as such; otherwise the accented letter
        // in the first row would not match.
        const ClaudeStreamEvent event = ClaudeStream::parse(QString::fromUtf8(c.line));
        EXPECT_EQ(event, c.event) << c.line;
    }
}
