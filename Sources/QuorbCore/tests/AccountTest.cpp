/*
 * Checks how an account is built from a loosely typed JSON user record, how an app list is read
 * from a reply, and how accounts compare. Tables of raw JSON text feed the readers; where a
 * literal is wrapped in "v", `json` unwraps it, so a missing key reaches the reader as an
 * undefined value. A record without a string username yields nothing, while a misfit in another
 * field costs just that field.
 */
#include "Account.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace quorb;

namespace {

const QString origin = QStringLiteral("https://svc.example");
const QString hex32 = QStringLiteral("0123456789abcdef0123456789abcdef");

// Malformed text parses to a null document whose object is empty, so a typo in a literal shows up
// as an undefined value and not as a parse error.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object().value(QLatin1String("v"));
}

QSet<QString> set(std::initializer_list<const char*> items) {
    QSet<QString> out;
    for (auto i : items)
        out.insert(QString::fromUtf8(i));
    return out;
}

} // namespace

// The array case holds a usable record inside and still gives nothing: the reader does not look
// into a list for the user.
TEST(AccountFromUser, UnusableUserRecordsGiveNothing) {
    const char* cases[] = {
        R"({})",                           // missing
        R"({"v": null})",                  // null
        R"({"v": "bob"})",                 // not an object
        R"({"v": {}})",                    // empty object
        R"({"v": {"name": "Bob"}})",       // no username
        R"({"v": {"username": 42}})",      // username as a number
        R"({"v": {"username": null}})",    // username null
        R"({"v": [{"username": "bob"}]})", // array
    };
    for (const char* c : cases)
        EXPECT_FALSE(Account::fromUser(json(c), origin).has_value()) << c;
}

// The name falls back to the username when it is missing, empty, null or a number, but a single
// space is kept as it is.
TEST(AccountFromUser, LenientFieldTable) {
    const struct {
        const char* user;
        const char* name;
        // The map is taken whole or not at all: `{"admin": true, "beta": "yes"}` gives no flags,
        // rather than "admin" alone.
        QMap<QString, bool> flags;
        QSet<QString> apps;
        // An id counts when it is exactly 32 lower-case hexadecimal digits, so 31 or 33 digits,
        // capitals or a trailing line feed leave the account without a picture.
        bool picture;
    } cases[] = {
        {R"({"username": "bob"})", "bob", {}, {}, false},
        {R"({"username": ""})", "", {}, {}, false},
        {R"({"username": "bob", "name": ""})", "bob", {}, {}, false},
        {R"({"username": "bob", "name": null})", "bob", {}, {}, false},
        {R"({"username": "bob", "name": 7})", "bob", {}, {}, false},
        {R"({"username": "bob", "name": " "})", " ", {}, {}, false},
        {R"({"username": "bob", "name": "Bob B"})", "Bob B", {}, {}, false},
        {R"({"username": "b", "picture": {"id": "0123456789abcdef0123456789abcdef"}})",
         "b",
         {},
         {},
         true},
        {R"({"username": "b", "picture": {"id": "0123456789ABCDEF0123456789ABCDEF"}})",
         "b",
         {},
         {},
         false},
        {R"({"username": "b", "picture": {"id": "0123456789abcdef0123456789abcde"}})",
         "b",
         {},
         {},
         false},
        {R"({"username": "b", "picture": {"id": "0123456789abcdef0123456789abcdef0"}})",
         "b",
         {},
         {},
         false},
        // A final line break is not part of the id.
        {R"({"username": "b", "picture": {"id": "0123456789abcdef0123456789abcdef\n"}})",
         "b",
         {},
         {},
         false},
        {R"({"username": "b", "picture": {"id": 12}})", "b", {}, {}, false},
        {R"({"username": "b", "picture": "0123456789abcdef0123456789abcdef"})", "b", {}, {}, false},
        {R"({"username": "b", "flags": {"admin": true, "beta": false}})",
         "b",
         {{QStringLiteral("admin"), true}, {QStringLiteral("beta"), false}},
         set({"admin"}),
         false},
        {R"({"username": "b", "flags": {"admin": true, "beta": "yes"}})", "b", {}, {}, false},
        {R"({"username": "b", "flags": {"admin": 1}})", "b", {}, {}, false},
        {R"({"username": "b", "flags": [true]})", "b", {}, {}, false},
    };
    for (const auto& c : cases) {
        // These literals are the user record itself, without the "v" wrapper, so they are parsed
        // here and not through `json`.
        const auto value = QJsonDocument::fromJson(QByteArray(c.user)).object();
        const auto account = Account::fromUser(value, origin);
        ASSERT_TRUE(account.has_value()) << c.user;
        EXPECT_EQ(account->name, QString::fromUtf8(c.name)) << c.user;
        EXPECT_EQ(account->flags, c.flags) << c.user;
        EXPECT_EQ(account->apps, c.apps) << c.user;
        EXPECT_EQ(account->picture.has_value(), c.picture) << c.user;
        if (c.picture) {
            EXPECT_EQ(account->picture->toString(), origin + "/account/api/pic/" + hex32);
        }
    }
}

// A string, or the string "id" of an object, names an app; other elements are skipped and
// duplicates merge, so the seven elements of the first case give two apps. A list with nothing
// usable gives an empty set, while a missing or mistyped list gives no set at all.
TEST(AccountAppsFrom, Table) {
    const struct {
        const char* reply;
        std::optional<QSet<QString>> apps;
    } cases[] = {
        {R"({"v": {"apps": ["desk", {"id": "lecture"}, 3, {"name": "x"}, "desk", null, [1]]}})",
         set({"desk", "lecture"})},
        {R"({"v": {"apps": []}})", QSet<QString>{}},
        {R"({"v": {"apps": [1, false]}})", QSet<QString>{}},
        {R"({"v": {"apps": "desk"}})", std::nullopt},
        {R"({"v": {}})", std::nullopt},
        {R"({"v": ["desk"]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Account::appsFrom(json(c.reply)), c.apps) << c.reply;
}

TEST(AccountEquality, ByFieldsWhateverTheOrderOfApps) {
    const Account a(QStringLiteral("u"), QStringLiteral("n"), {}, set({"desk", "lecture"}));
    const Account b(QStringLiteral("u"), QStringLiteral("n"), {}, set({"lecture", "desk"}));
    EXPECT_EQ(a, b);
    Account c = b;
    // The picture is now the sole difference from `a`, so the next check fails if equality leaves
    // that field out.
    c.picture = QUrl(origin + "/account/api/pic/" + hex32);
    EXPECT_NE(a, c);
    EXPECT_NE(std::optional<Account>(a), std::nullopt);
    EXPECT_EQ(std::optional<Account>(), std::optional<Account>());
}

TEST(AccountInit, AppsDefaultToTrueFlags) {
    const Account a(QStringLiteral("u"), QStringLiteral("u"),
                    {{QStringLiteral("desk"), true}, {QStringLiteral("admin"), false}});
    // With no app set passed, the apps are the names of the flags that are true; "admin" is false
    // and stays out.
    EXPECT_EQ(a.apps, set({"desk"}));
    const Account b(QStringLiteral("u"), QStringLiteral("u"), {{QStringLiteral("desk"), true}},
                    set({"lecture"}));
    // A set that is passed replaces the derived one and is not merged with it: "desk" is a true
    // flag here and still absent.
    EXPECT_EQ(b.apps, set({"lecture"}));
}
