/*
 * Checks how brand settings are read from JSON: what is usable is taken key by key, and what is
 * not leaves the built-in value in place. The tests feed small JSON texts through the parser and
 * compare the result with a default-constructed manifest or with literal built-in values, so
 * changing a built-in default means changing the expectations here as well.
 */
#include "BrandManifest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorb::lecture;

namespace {

BrandManifest parsed(const char* json) {
    return BrandManifest::parse(QByteArray(json));
}

} // namespace

// Five kinds of unusable content are tried: empty, a list, a cut-off object, a bare text and null.
// None may throw or leave a half-filled manifest.
TEST(BrandManifestTest, UnusableFilesGiveTheBuiltInManifest) {
    const BrandManifest& builtIn = BrandManifest::defaultManifest();
    EXPECT_EQ(builtIn, BrandManifest());
    EXPECT_EQ(builtIn.appName, QStringLiteral("tembrel"));
    // The order in a TypeRole is size, weight, width.
    EXPECT_EQ(builtIn.types.title, (TypeRole{24, 760, 100}));
    for (const char* bytes : {"", "[1, 2]", "{\"appName\": ", "\"tembrel\"", "null"})
        EXPECT_EQ(parsed(bytes), builtIn) << bytes;
    // The folder exists but brand.json was never written in it, so this is the missing-file case.
    QTemporaryDir dir;
    EXPECT_EQ(BrandManifest::load(dir.filePath(QStringLiteral("brand.json"))), builtIn);
    // A folder in place of the file cannot be read either.
    EXPECT_EQ(BrandManifest::load(dir.path()), builtIn);
}

TEST(BrandManifestTest, EachKeyFallsBackOnItsOwn) {
    // Comparing whole manifests also proves that no other field moved when one key was given.
    BrandManifest expected;
    expected.appName = QStringLiteral("lumen");
    EXPECT_EQ(parsed(R"({"appName": "lumen"})"), expected);

    // Wrong kinds keep their built-in values; the empty text is taken.
    const BrandManifest m = parsed(R"({"family": 3, "appName": "", "individualOption": null,
        "font": {"file": 7}, "assets": {"lockup": "a/b.png", "appIcon": false},
        "motion": {"moveMs": "fast", "leaveMs": 250.5, "stripeThickness": 3}})");
    EXPECT_EQ(m.family, QStringLiteral("quorb individual"));
    EXPECT_EQ(m.appName, QString());
    EXPECT_EQ(m.individualOption, BrandManifest().individualOption);
    EXPECT_EQ(m.fontFile, QStringLiteral("fonts/Archivo-Variable.ttf"));
    EXPECT_EQ(m.assets.lockup, QStringLiteral("a/b.png"));
    EXPECT_EQ(m.assets.appIcon, QStringLiteral("generated/AppIcon.icns"));
    // "fast" is refused while leaveMs and stripeThickness beside it are taken, so one bad value
    // does not spoil its group.
    EXPECT_EQ(m.motion.moveMs, 420);
    EXPECT_EQ(m.motion.leaveMs, 250.5);
    EXPECT_EQ(m.motion.stripeThickness, 3);
    EXPECT_EQ(m.motion.beatMs, 120);
}

// A colour is kept as its text, not as numbers, so letter case and outer blanks survive. The raw
// literals hold JSON: the \n in one of them is an escape that the JSON parser turns into a line
// feed, and that makes the colour unusable although spaces and tabs around it are accepted.
TEST(BrandManifestTest, ColoursAreTakenOnlyWhenTheyParse) {
    const struct {
        const char* red;
        QString expected;
    } cases[] = {
        {R"("#a1b2c3")", QStringLiteral("#a1b2c3")},
        {R"(" #A1B2C3	")", QStringLiteral(" #A1B2C3\t")}, // stored as written
        {R"("A1B2C3")", QStringLiteral("#D7141A")},
        {R"("#A1B2")", QStringLiteral("#D7141A")},
        {R"("#A1B2G3")", QStringLiteral("#D7141A")},
        {R"("#A1B2C3\n")", QStringLiteral("#D7141A")},
        {"11256099", QStringLiteral("#D7141A")},
    };
    for (const auto& c : cases) {
        const QByteArray json = QByteArray(R"({"colors": {"red": )") + c.red + "}}";
        const BrandManifest m = BrandManifest::parse(json);
        EXPECT_EQ(m.colors.red, c.expected) << c.red;
        // A key missing from the same object keeps its own default, whether or not red was taken.
        EXPECT_EQ(m.colors.ice, QStringLiteral("#D8DEE4"));
    }
}

TEST(BrandManifestTest, RgbReadsSixHexDigitsAfterTheHash) {
    using Rgb = BrandManifest::Rgb;
    // 0C, 0D and 11 in hexadecimal are 12, 13 and 17.
    EXPECT_EQ(BrandManifest::rgb(QStringLiteral(" \t#0C0D11 ")), (Rgb{12, 13, 17}));
    EXPECT_EQ(BrandManifest::rgb(QStringLiteral("#d7141a")), (Rgb{215, 20, 26}));
    EXPECT_EQ(BrandManifest::rgb(QStringLiteral("#FFFFFF")), (Rgb{255, 255, 255}));
    // The signs, the inner space and the full-width zero are here because a lenient number parser
    // could accept some of them; only plain hex digits may count.
    for (const QString& bad :
         {QStringLiteral("#0C0D11\n"), QStringLiteral("0C0D11"), QStringLiteral("#0C0D1"),
          QStringLiteral("#0C0D111"), QStringLiteral("#0C0D1G"), QStringLiteral("# 0C0D1"),
          QStringLiteral("#-C0D11"), QStringLiteral("#+C0D11"), QStringLiteral("#０C0D11"),
          QString()})
        EXPECT_EQ(BrandManifest::rgb(bad), std::nullopt) << bad.toStdString();
}

// Weights are held to 100–900 and widths to 62–125, while sizes pass unchanged, even -3. A role
// given in part takes its other numbers from the built-in role, and one that is not an object,
// like status here, stays built in as a whole.
TEST(BrandManifestTest, TypeRolesAreClampedOnlyWhenRead) {
    const BrandManifest m = parsed(R"({"type": {
        "title": {"weight": 1000},
        "label": {"width": 10, "size": -3},
        "value": {"weight": 50, "width": 200},
        "helper": {"size": "big"},
        "status": 5},
        "motion": {"unclenchFrom": {"size": 5}}})");
    EXPECT_EQ(m.types.title, (TypeRole{24, 900, 100}));
    EXPECT_EQ(m.types.label, (TypeRole{-3, 560, 62}));
    EXPECT_EQ(m.types.value, (TypeRole{16, 100, 125}));
    EXPECT_EQ(m.types.helper, (TypeRole{14, 420, 100}));
    EXPECT_EQ(m.types.status, (TypeRole{13, 900, 100}));
    // The fallback's width 62 and weight 100 stand unchanged.
    EXPECT_EQ(m.motion.unclenchFrom, (TypeRole{5, 100, 62}));

    EXPECT_EQ(BrandManifest::clampWeight(99.9), 100);
    EXPECT_EQ(BrandManifest::clampWeight(900.1), 900);
    // Not-a-number compares false with everything, so it needs a defined result: the lower bound.
    EXPECT_EQ(BrandManifest::clampWeight(std::nan("")), 100);
    EXPECT_EQ(BrandManifest::clampWidth(std::nan("")), 62);
    EXPECT_EQ(BrandManifest::clampWidth(130), 125);
}

TEST(BrandManifestTest, CurvesNeedExactlyFourNumbers) {
    const BrandManifest m = parsed(R"({"motion": {
        "settle": [0.1, "x", 0.2, 0.3, 0.4],
        "glide": [0.1, 0.2, 0.3],
        "snap": "0.1 0.2 0.3 0.4",
        "unclenchAnswer": "true"}})");
    // Entries that are not numbers are dropped before counting: five entries with one text leave
    // four, which make a curve. Three numbers, or a text holding four, leave the built-in curve.
    EXPECT_EQ(m.motion.settle, (QList<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(m.motion.glide, (QList<double>{0.6, 0.0, 0.3, 1.0}));
    EXPECT_EQ(m.motion.snap, (QList<double>{0.2, 0.8, 0.2, 1.0}));
    // The text "true" is not a boolean, so the default, false, stands.
    EXPECT_FALSE(m.motion.unclenchAnswer);
    EXPECT_TRUE(parsed(R"({"motion": {"unclenchAnswer": true}})").motion.unclenchAnswer);
}

TEST(BrandManifestTest, TypeRoleJsonNeedsAllThreeNumbers) {
    const TypeRole role{12, 420, 100};
    EXPECT_EQ(TypeRole::fromJson(role.toJson()), role);
    // Unlike a role inside a manifest, a role read alone has no fallback to fill the missing
    // width, so the result is nothing.
    EXPECT_EQ(TypeRole::fromJson(
                  QJsonObject{{QStringLiteral("size"), 12}, {QStringLiteral("weight"), 420}}),
              std::nullopt);
    EXPECT_EQ(TypeRole::fromJson(QJsonValue(3)), std::nullopt);
}
