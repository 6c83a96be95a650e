/*
 * Checks the two static steps a session list goes through: decodeList turns the service's JSON
 * into sessions or throws DecodeError, and arrange splits sessions into running and ended ones and
 * orders the running ones. Both are tested on values alone, without a network or an event loop.
 */
#include "DeskSession.h"
#include "DecodeError.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quorb;

namespace {

// Fills the fields by position. The last three are started, ended and task, which arrange is
// tested without. Several neighbours share a type, so swapping fields in DeskSession could still
// compile here and mix up the values.
DeskSession make(const QString& name, const QString& role, bool desk, const QString& state,
                 std::optional<QString> lead = std::nullopt) {
    return {name, role, std::move(lead), desk, state, std::nullopt, std::nullopt, std::nullopt};
}

// Keeps the order, so comparing two name lists checks both who is in them and where.
QStringList names(const QList<DeskSession>& sessions) {
    QStringList out;
    for (const DeskSession& s : sessions)
        out << s.name;
    return out;
}

} // namespace

// Running sessions come as desk sessions first, then each lead followed by its own workers, then
// whatever is left, with list order kept inside each part. From w1, x, L, w2, d, where both
// workers belong to L, this gives d, x, L, w1, w2. A worker whose lead has ended, is missing or is
// a desk session goes to the end. Only the exact state "ended" counts as ended.
TEST(DeskSessionTest, ArrangeOrdersRunningSessionsAndKeepsEndedInListOrder) {
    struct Case {
        const char* what;
        QList<DeskSession> input;
        QStringList running;
        QStringList ended;
    };
    const QList<Case> cases{
        {"empty", {}, {}, {}},
        {"all ended",
         {make("b", "lead", false, "ended"), make("a", "worker", false, "ended", "b")},
         {},
         {"b", "a"}},
        {"the sample list",
         DeskSession::sample(),
         {"Belmo's desk", "games lead", "games: level two"},
         {"games: menu"}},
        {"a worker listed before its lead, two workers keep their order",
         {make("w1", "worker", false, "idle", "L"), make("x", "lead", false, "idle"),
          make("L", "lead", false, "working"), make("w2", "worker", false, "working", "L"),
          make("d", "lead", true, "idle")},
         {"d", "x", "L", "w1", "w2"},
         {}},
        {"orphans go last: ended lead, missing lead, no lead, desk lead, other role",
         {make("w-ended", "worker", false, "idle", "gone"), make("gone", "lead", false, "ended"),
          make("w-missing", "worker", false, "idle", "nobody"),
          make("w-none", "worker", false, "idle"), make("desk", "lead", true, "idle"),
          make("w-desk", "worker", false, "idle", "desk"), make("odd", "helper", false, "idle"),
          make("solo", "lead", false, "idle")},
         {"desk", "solo", "w-ended", "w-missing", "w-none", "w-desk", "odd"},
         {"gone"}},
        {"\"Ended\" is running",
         {make("a", "lead", false, "Ended"), make("b", "lead", false, "ended")},
         {"a"},
         {"b"}},
        {"a desk session that is also a lead's worker shows once, with the desk sessions",
         {make("L", "lead", false, "working"), make("dw", "worker", true, "idle", "L")},
         {"dw", "L"},
         {}},
    };
    // The two lists are compared in full, so a session that was dropped or shown twice would fail
    // the case.
    for (const Case& c : cases) {
        const auto [running, ended] = DeskSession::arrange(c.input);
        EXPECT_EQ(names(running), c.running) << c.what;
        EXPECT_EQ(names(ended), c.ended) << c.what;
    }
}

TEST(DeskSessionTest, DecodesStrictly) {
    // A lead that is null and one that is absent both decode to no value, and the unknown key
    // "extra" is ignored. Keys may come in any order, as "ended" after "task" shows.
    const QByteArray good =
        R"({"sessions":[{"name":"a","role":"worker","lead":null,"desk":false,"state":"idle",)"
        R"("started":"2026-01-01","extra":[1]},{"name":"b","role":"lead","desk":true,)"
        R"("state":"working","task":"Build it.","ended":"x"}]})";
    const QList<DeskSession> sessions = DeskSession::decodeList(good);
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0], (DeskSession{"a", "worker", std::nullopt, false, "idle", "2026-01-01",
                                        std::nullopt, std::nullopt}));
    EXPECT_EQ(sessions[1], (DeskSession{"b", "lead", std::nullopt, true, "working", std::nullopt,
                                        "x", "Build it."}));
    // An empty array is a valid reply; a reply without the "sessions" key throws, as the list
    // below shows.
    EXPECT_TRUE(DeskSession::decodeList(R"({"sessions":[]})").isEmpty());

    // Holds the required keys except "desk", so each case that uses it decides through "desk" or
    // an added key what is wrong.
    const char* valid = R"("name":"a","role":"lead","state":"idle")";
    // An optional field may be absent but not of another type, so a task of 3 or a lead of false
    // throws. "desk" must be a real boolean: neither the text "true" nor null will do.
    const QList<QByteArray> bad{
        "",
        "[]",
        R"({})",
        R"({"sessions":{}})",
        QByteArray(R"({"sessions":[{)") + valid + "}]}", // no "desk"
        QByteArray(R"({"sessions":[{)") + valid + R"(,"desk":"true"}]})",
        QByteArray(R"({"sessions":[{)") + valid + R"(,"desk":null}]})",
        QByteArray(R"({"sessions":[{)") + valid + R"(,"desk":false,"task":3}]})",
        QByteArray(R"({"sessions":[{)") + valid + R"(,"desk":false,"lead":false}]})",
        R"({"sessions":[{"name":"a","role":"lead","desk":false}]})", // no "state"
        R"({"sessions":[{"name":null,"role":"lead","desk":false,"state":"idle"}]})",
        // one bad element fails the whole reply
        QByteArray(R"({"sessions":[{)") + valid + R"(,"desk":false},7]})",
    };
    for (const QByteArray& body : bad)
        EXPECT_THROW(DeskSession::decodeList(body), DecodeError) << body.toStdString();
}
