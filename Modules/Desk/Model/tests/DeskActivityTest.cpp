/*
 * Feeds literal JSON to the readers of tools, activities, working records and to-dos, and expects
 * either an exact value or a DecodeError. Tools, activities and to-dos are strict about their
 * fields, while a working record drops fields it can't use. Tools and activities are also written
 * out and read back.
 */
#include "DeskActivity.h"
#include "DecodeError.h"
#include "DeskTodo.h"
#include "DeskWorking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorb;

namespace {

// Text that is not a JSON object comes out as an empty object here, without any error. Fixtures of
// another kind must go through jsonValue, or they would test the wrong thing.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Parses a fixture that is not an object at the top level.
QJsonValue jsonValue(const char* text) {
    // The array makes any value parseable: "tool" in quotes becomes a one-element array, and
    // element 0 is the plain string.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

TEST(DeskToolTest, ReadsStrictly) {
    // The unknown key "extra" is there to show that it is ignored.
    const DeskTool full = DeskTool::fromJson(
        json(R"({"id":"1","name":"Edit","label":"a.ts","detail":"why","path":"a.ts",)"
             R"("added":4,"removed":1,"state":"done","lines":7,"extra":true})"));
    EXPECT_EQ(full,
              (DeskTool{"1", "Edit", "a.ts", QString("why"), QString("a.ts"), 4, 1, "done", 7}));

    // An explicit null for lines or detail counts the same as a missing key.
    const DeskTool nulls = DeskTool::fromJson(json(
        R"({"id":"1","name":"Read","label":"x","state":"running","lines":null,"detail":null})"));
    EXPECT_EQ(nulls.lines, std::nullopt);
    EXPECT_EQ(nulls.detail, std::nullopt);

    // Optional fields are strict as well: a count given as text or as 1.5 is an error, not an
    // unset field. For a required field, null is as bad as absence.
    const char* failing[] = {
        R"({"id":"1","name":"Read","label":"x","state":"done","lines":"12"})",
        R"({"id":"1","name":"Read","label":"x","state":"done","added":1.5})",
        R"({"id":"1","name":"Read","label":"x"})",
        R"({"id":1,"name":"Read","label":"x","state":"done"})",
        R"({"id":"1","name":"Read","label":"x","state":"done","path":3})",
        R"({"id":"1","name":"Read","label":null,"state":"done"})",
    };
    for (const char* text : failing)
        EXPECT_THROW(DeskTool::fromJson(json(text)), DecodeError) << text;
    // A bare string is refused by the overload that takes any JSON value, before a field is looked
    // at.
    EXPECT_THROW(DeskTool::fromJson(jsonValue("\"tool\"")), DecodeError);
}

TEST(DeskToolTest, NamesTheFirstDamagedFieldInFieldOrder) {
    // Each fixture has at least two faults, and the expected name is the one checked first. In the
    // first, lines and detail are both of the wrong type, and detail is reported although lines
    // stands earlier in the text.
    const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {R"({"id":"1","name":"R","label":"x","state":"done","lines":"7","detail":5})", "detail"},
        {R"({"id":"1","name":"R","label":"x","state":4,"lines":"7","removed":"1"})", "removed"},
        {R"({"id":"1","label":"x","state":4,"lines":"7"})", "name"},
        {R"({"id":"1","name":"R","label":"x","lines":"7"})", "state"},
    };
    for (const auto& c : cases) {
        try {
            DeskTool::fromJson(json(c.json));
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.json;
        } catch (const DecodeError& error) {
            // The name is looked for with its quotation marks, so the bare word elsewhere in the
            // message would not count.
            EXPECT_TRUE(error.text().contains(QString("\"%1\"").arg(c.named)))
                << c.json << " -> " << error.text().toStdString();
        }
    }
}

TEST(DeskToolTest, WritesOnlyPresentOptionals) {
    // The positions follow the fields: detail, path and added are unset, removed is 3, state is
    // "done" and lines is unset.
    DeskTool tool{"2",          "Edit", "a.ts", std::nullopt, std::nullopt,
                  std::nullopt, 3,      "done", std::nullopt};
    const QJsonObject o = tool.toJson();
    EXPECT_TRUE(o.contains("removed"));
    EXPECT_FALSE(o.contains("added"));
    EXPECT_FALSE(o.contains("detail"));
    EXPECT_FALSE(o.contains("lines"));
    EXPECT_EQ(DeskTool::fromJson(o), tool);
}

TEST(DeskActivityTest, ReadsStrictlyAndRoundTrips) {
    const DeskActivity empty = DeskActivity::fromJson(
        json(R"({"tools":[],"counts":{},"files":[],"added":0,"removed":0,"more":0})"));
    EXPECT_TRUE(empty.tools.isEmpty());
    EXPECT_TRUE(empty.counts.isEmpty());

    const DeskActivity a = DeskActivity::fromJson(json(
        R"({"tools":[{"id":"1","name":"Bash","label":"npm test","state":"done","lines":12}],)"
        R"("counts":{"Bash":1,"Read":2},"files":["src/app.ts"],"added":4,"removed":1,"more":3})"));
    ASSERT_EQ(a.tools.size(), 1);
    EXPECT_EQ(a.tools[0].lines, 12);
    EXPECT_EQ(a.more, 3);
    EXPECT_EQ(DeskActivity::fromJson(a.toJson()), a);

    // One fault anywhere spoils the whole activity: a missing total, a count that is not an
    // integer, a file that is not text, or a nested tool without its state.
    const char* failing[] = {
        R"({"tools":[],"counts":{},"files":[],"added":0,"removed":0})",
        R"({"tools":[],"counts":{"Read":"2"},"files":[],"added":0,"removed":0,"more":0})",
        R"({"tools":[],"counts":{"Read":1.5},"files":[],"added":0,"removed":0,"more":0})",
        R"({"tools":[{"id":"1","name":"Read","label":"x"}],"counts":{},"files":[],)"
        R"("added":0,"removed":0,"more":0})",
        R"({"tools":[],"counts":{},"files":[3],"added":0,"removed":0,"more":0})",
        R"({"tools":null,"counts":{},"files":[],"added":0,"removed":0,"more":0})",
    };
    for (const char* text : failing)
        EXPECT_THROW(DeskActivity::fromJson(json(text)), DecodeError) << text;
}

TEST(DeskActivityTest, CountsCompareWhateverTheirOrder) {
    const DeskActivity a = DeskActivity::fromJson(
        json(R"({"tools":[],"counts":{"Read":1,"Edit":2},"files":[],"added":0,"removed":0,)"
             R"("more":0})"));
    const DeskActivity b = DeskActivity::fromJson(
        json(R"({"tools":[],"counts":{"Edit":2,"Read":1},"files":[],"added":0,"removed":0,)"
             R"("more":0})"));
    EXPECT_EQ(a, b);
}

TEST(DeskWorkingTest, ReadsLeniently) {
    EXPECT_EQ(DeskWorking::fromJson(json("{}")), DeskWorking{});
    EXPECT_EQ(DeskWorking::fromJson(json(R"({"label":"Running","since":1700000000.25})")),
              (DeskWorking{QString("Running"), 1700000000.25}));
    // Fields of the wrong type are dropped, so a time written as text leaves since unset. A value
    // that is no object at all still throws.
    EXPECT_EQ(DeskWorking::fromJson(json(R"({"label":7,"since":"2024-01-01T00:00:00Z"})")),
              DeskWorking{});
    EXPECT_THROW(DeskWorking::fromJson(jsonValue("\"working\"")), DecodeError);
}

TEST(DeskTodoTest, ReadsStrictly) {
    EXPECT_EQ(DeskTodo::fromJson(json(R"({"id":"1","text":"Read","state":"completed"})")),
              (DeskTodo{"1", "Read", "completed"}));
    EXPECT_THROW(DeskTodo::fromJson(json(R"({"id":"1","text":"Read"})")), DecodeError);
    // A numeric id is refused, not turned into text.
    EXPECT_THROW(DeskTodo::fromJson(json(R"({"id":1,"text":"Read","state":"x"})")), DecodeError);
}
