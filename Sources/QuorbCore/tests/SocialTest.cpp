/*
 * Feeds hand-written JSON replies to the Social decoders and compares what comes out: the feed
 * position, the unread counts, a batch of events and the banners to show. A reply that breaks a
 * rule throws DecodeError as a whole, while an item that is well formed but of no interest is
 * merely left out of the banners. Banner links are built on a service origin, which is either
 * passed in or taken from QUORB_HOST. Most rules are rows of a table, and a failing row prints its
 * JSON.
 */
#include "Social.h"
#include "RedirectPolicy.h"
#include "ServiceOrigin.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace quorb;

namespace {

// Passed explicitly so that the expected links don't depend on QUORB_HOST. It has no trailing
// slash, because the paths appended to it begin with one.
const QString serviceOrigin = QStringLiteral("https://quorb.example");

// Decodes `json` with `decode`; the error text when it fails, nullopt when it decodes.
std::optional<QString> failure(const std::function<void(const QByteArray&)>& decode,
                               const char* json) {
    // Only DecodeError counts as a refusal; another exception leaves this function and fails the
    // test. A refusal with an empty text still differs from success, since the optional then holds
    // a value.
    try {
        decode(QByteArray(json));
        return std::nullopt;
    } catch (const DecodeError& e) {
        return e.text();
    }
}

} // namespace

TEST(SocialFeed, BootstrapGivesPositionAndCountsFromOneObject) {
    // Two decoders read the same bytes, and each passes over keys it has no use for, such as x.
    // The cursor is 2^63 - 1, which a double can't hold exactly: read through one, it would round
    // up to 2^63 and no longer fit.
    const QByteArray reply =
        R"({"epoch":"e7","cursor":9223372036854775807,"unread":2,"requests":null,"x":[]})";
    EXPECT_EQ(Social::feed(reply),
              (Social::Feed{QStringLiteral("e7"), std::numeric_limits<qint64>::max()}));
    EXPECT_EQ(Social::counts(reply), (Social::Counts{2, std::nullopt}));
}

TEST(SocialFeed, EventsReply) {
    // A seq written as 4.0 is still a whole number and is read as 4.
    const Social::Batch b = Social::batch(
        R"({"epoch":"e","cursor":4,"high":9,"reset":false,"events":[{"seq":3},{"seq":4.0}]})");
    EXPECT_EQ(b, (Social::Batch{QStringLiteral("e"), 4, 9, false, {{3}, {4}}}));
    // An empty epoch and an empty event list are both accepted: the fields must be there, but
    // needn't hold anything.
    EXPECT_TRUE(Social::batch(R"({"epoch":"","cursor":0,"high":0,"reset":true,"events":[]})")
                    .events.isEmpty());
}

TEST(SocialFeed, CountsTotalIgnoresNegativesAndSaturates) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // Each negative count is taken as 0 before adding, so -2 and 3 give 3, not 1. A missing or
    // null count adds nothing. The largest qint64 plus 1 stays at the largest, where a plain
    // signed addition would overflow, which is undefined behaviour.
    const struct {
        const char* json;
        qint64 total;
    } cases[] = {
        {R"({"unread":-2,"requests":3})", 3},
        {R"({})", 0},
        {R"({"unread":null,"requests":5})", 5},
        {R"({"unread":9223372036854775807,"requests":1})", max},
        {R"({"unread":9223372036854775807,"requests":9223372036854775807})", max},
        {R"({"unread":-9223372036854775808,"requests":-1})", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Social::counts(c.json).total(), c.total) << c.json;
    // The field itself keeps null apart from a real zero; only total() treats them alike.
    EXPECT_EQ(Social::counts("{\"unread\":null}").unread, std::nullopt);
}

// Every strictness rule, one fixture each: required fields must be present, non-null and of their
// kind; optional fields may be missing or null but not of another kind; integers are whole 64-bit
// numbers; one bad element fails the whole reply.
TEST(SocialFeed, StrictDecodersFailWhole) {
    // These wrappers drop the decoded value, so that all four decoders fit the one signature that
    // failure() takes; the one for banners also supplies the origin.
    const auto feed = [](const QByteArray& b) { Social::feed(b); };
    const auto counts = [](const QByteArray& b) { Social::counts(b); };
    const auto batch = [](const QByteArray& b) { Social::batch(b); };
    const auto banners = [](const QByteArray& b) { Social::banners(b, serviceOrigin); };
// The pieces are joined as adjacent string literals. The argument of ITEM lands right after the
// sender object, so it must be empty or start with a comma; that of EVENTS lands inside the array
// brackets. The surrounding JSON is valid, so a refusal comes from the argument alone.
#define ITEM(extra) R"({"items":[{"id":"1","type":"message","sender":{"username":"u"})" extra "}]}"
#define EVENTS(body) R"({"epoch":"e","cursor":1,"high":2,"reset":false,"events":[)" body "]}"
    // For integers the value decides, not the spelling: 1e3 is 1000 and passes, 1.5 fails, and
    // 9223372036854775808 fails for being one above the largest qint64. No kind is converted to
    // another, so "1" and true are no integers and 0 is no boolean.
    const struct {
        std::function<void(const QByteArray&)> decode;
        const char* json;
        bool ok;
    } cases[] = {
        {feed, R"({"epoch":"e","cursor":1})", true},
        {feed, "", false},
        {feed, "not json", false},
        {feed, R"(["epoch","cursor"])", false},
        {feed, R"({"epoch":"e","cursor":1} x)", false},
        {feed, R"({"cursor":1})", false},
        {feed, R"({"epoch":null,"cursor":1})", false},
        {feed, R"({"epoch":3,"cursor":1})", false},
        {feed, R"({"epoch":"e","cursor":"1"})", false},
        {feed, R"({"epoch":"e","cursor":1.5})", false},
        {feed, R"({"epoch":"e","cursor":1e3})", true},
        {feed, R"({"epoch":"e","cursor":9223372036854775808})", false},
        {feed, R"({"epoch":"e","cursor":true})", false},
        {counts, R"({"unread":"3"})", false},
        {counts, R"({"requests":false})", false},
        {counts, R"({"unread":2.5})", false},
        {batch, EVENTS(R"({"seq":1})"), true},
        {batch, R"({"epoch":"e","cursor":1,"high":2,"events":[]})", false},
        {batch, R"({"epoch":"e","cursor":1,"reset":false,"events":[]})", false},
        {batch, R"({"epoch":"e","cursor":1,"high":2,"reset":0,"events":[]})", false},
        {batch, R"({"epoch":"e","cursor":1,"high":2,"reset":false,"events":{}})", false},
        {batch, R"({"epoch":"e","cursor":1,"high":2,"reset":false})", false},
        {batch, EVENTS(R"({"seq":1},{})"), false},
        {batch, EVENTS(R"({"seq":1},7)"), false},
        {banners, R"({"items":[]})", true},
        {banners, R"({})", false},
        {banners, R"({"items":null})", false},
        {banners, R"({"items":[3]})", false},
        {banners, ITEM(""), true},
        {banners, ITEM(R"(,"conversationId":null,"preview":null,"notice":null)"), true},
        {banners, R"({"items":[{"id":1,"type":"message","sender":{"username":"u"}}]})", false},
        {banners, R"({"items":[{"id":"1","sender":{"username":"u"}}]})", false},
        {banners, R"({"items":[{"id":"1","type":"message"}]})", false},
        {banners, R"({"items":[{"id":"1","type":"message","sender":"u"}]})", false},
        {banners, R"({"items":[{"id":"1","type":"message","sender":{}}]})", false},
        {banners, ITEM(R"(,"conversationId":5)"), false},
        {banners, ITEM(R"(,"preview":[])"), false},
        {banners, ITEM(R"(,"notice":{})"), false},
        {banners, ITEM(R"(,"notice":"play.result")"), false},
        {banners, R"({"items":[{"id":"1","type":"x","sender":{"username":"u","name":1}}]})", false},
    };
#undef ITEM
#undef EVENTS
    for (const auto& c : cases) {
        const auto error = failure(c.decode, c.json);
        EXPECT_EQ(!error.has_value(), c.ok) << c.json << " -> " << error.value_or("").toStdString();
    }
}

TEST(SocialFeed, OneBadItemFailsEveryBanner) {
    // The first item is complete and the second lacks its sender. The good one isn't returned
    // alone: a caller gets an exception, not a shortened list.
    const QByteArray reply = R"({"items":[
        {"id":"a","type":"friend_request","sender":{"username":"u"}},
        {"id":"b","type":"friend_request"}]})";
    EXPECT_THROW(Social::banners(reply, serviceOrigin), DecodeError);
}

TEST(SocialBanners, MapsEachKindOfItem) {
    // Friend requests and invites link to the feed as a whole; only messages add a conversation to
    // the link.
    const QString feedLink = serviceOrigin + "/social/";
    const struct {
        // An empty or missing name gives way to the username, but a single space is kept as a
        // name. A null preview becomes "New message", while an empty one stays empty. Types and
        // notice kinds are matched by exact case: "Play.Result" falls back to the general invite
        // text, and "Message" gives no banner.
        const char* item;
        // Empty when the item decodes but gives no banner, as with an unknown type or a message
        // without a conversationId. An empty conversationId still gives one.
        std::optional<Social::Banner> banner;
    } cases[] = {
        {R"({"id":"m1","type":"message","conversationId":"c 1/2","preview":"hi",
             "sender":{"username":"ana","name":"Ana"}})",
         Social::Banner{"m1", "Ana", "hi",
                        QUrl(serviceOrigin + "/social/?conversation=c%201%2F2")}},
        {R"({"id":"m2","type":"message","conversationId":"","preview":"",
             "sender":{"username":"ana","name":""}})",
         Social::Banner{"m2", "ana", "", QUrl(serviceOrigin + "/social/?conversation=")}},
        {R"({"id":"m3","type":"message","conversationId":"c","preview":null,
             "sender":{"username":"ana"}})",
         Social::Banner{"m3", "ana", "New message",
                        QUrl(serviceOrigin + "/social/?conversation=c")}},
        {R"({"id":"m4","type":"message","preview":"hi","sender":{"username":"ana"}})",
         std::nullopt},
        {R"({"id":"f","type":"friend_request","sender":{"username":"bo","name":" "}})",
         Social::Banner{"f", " ", "Sent you a friend request", QUrl(feedLink)}},
        {R"({"id":"i1","type":"invite","notice":{"kind":"play.result"},
             "sender":{"username":"bo","name":"Bo"}})",
         Social::Banner{"i1", "Challenge", "Bo answered your challenge", QUrl(feedLink)}},
        {R"({"id":"i2","type":"invite","notice":{"kind":"play.challenge"},
             "sender":{"username":"bo"}})",
         Social::Banner{"i2", "Challenge", "bo sent you a challenge", QUrl(feedLink)}},
        {R"({"id":"i3","type":"invite","notice":{"kind":"Play.Result"},
             "sender":{"username":"bo"}})",
         Social::Banner{"i3", "Invite", "bo sent you an invite", QUrl(feedLink)}},
        {R"({"id":"i4","type":"invite","sender":{"username":"bo"}})",
         Social::Banner{"i4", "Invite", "bo sent you an invite", QUrl(feedLink)}},
        {R"({"id":"x1","type":"Message","conversationId":"c","sender":{"username":"bo"}})",
         std::nullopt},
        {R"({"id":"x2","type":"poke","sender":{"username":"bo"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        const QByteArray reply = QByteArray(R"({"items":[)") + c.item + "]}";
        const QList<Social::Banner> banners = Social::banners(reply, serviceOrigin);
        if (c.banner) {
            // Stops the test here on a wrong size, before banners[0] could reach into an empty
            // list.
            ASSERT_EQ(banners.size(), 1) << c.item;
            EXPECT_EQ(banners[0], *c.banner) << c.item;
            // Compares the bytes of the link, so the id "c 1/2" must appear as c%201%2F2.
            EXPECT_EQ(banners[0].url.toEncoded(), c.banner->url.toEncoded()) << c.item;
        } else {
            EXPECT_TRUE(banners.isEmpty()) << c.item;
        }
    }
}

TEST(SocialBanners, KeepItemOrderAndUseTheServiceOrigin) {
    // The call below passes no origin, so it is taken from this variable, which must be set first.
    qputenv("QUORB_HOST", "social.example:8443");
    const QList<Social::Banner> banners = Social::banners(R"({"unread":3,"items":[
        {"id":"b","type":"friend_request","sender":{"username":"u"}},
        {"id":"skip","type":"other","sender":{"username":"u"}},
        {"id":"a","type":"message","conversationId":"k","sender":{"username":"u"}},
        {"id":"c","type":"message","conversationId":"@evil.example/../x?y#z",
         "sender":{"username":"u"}}]})");
    qunsetenv("QUORB_HOST");
    // Four items go in and the one of type "other" is dropped.
    ASSERT_EQ(banners.size(), 3);
    // Whatever the conversation id holds, a link stays on the service.
    for (const Social::Banner& banner : banners)
        EXPECT_TRUE(RedirectPolicy::trusts(
            banner.url, ServiceOrigin::parse(QStringLiteral("social.example:8443"))))
            << banner.url.toString().toStdString();
    // Escaping @, /, ? and # keeps the id inside the query, where it can't become a host, a path
    // or a fragment. Dots need no escape there.
    EXPECT_EQ(banners[2].url.query(QUrl::FullyEncoded),
              "conversation=%40evil.example%2F..%2Fx%3Fy%23z");
    // The ids come out as b, a, c, in the order of the reply and not sorted.
    EXPECT_EQ(banners[0].id, "b");
    EXPECT_EQ(banners[0].url.toEncoded(), "https://social.example:8443/social/");
    EXPECT_EQ(banners[1].id, "a");
    EXPECT_EQ(banners[1].url.toEncoded(), "https://social.example:8443/social/?conversation=k");
}
