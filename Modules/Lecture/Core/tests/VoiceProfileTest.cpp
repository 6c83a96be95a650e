/*
 * Checks the speaker values that get stored or shown: roles, labels and voice profiles. A profile
 * is made from fresh data, which normalises its embedding, or decoded from JSON, which takes the
 * stored embedding as it is. Decoding is strict about the fields it needs and throws
 * quorb::DecodeError, while writing gives a fixed set of keys, so a decoded profile survives a
 * round trip unchanged.
 */
#include "Speakers/VoiceProfile.h"
#include "Classes/ClassFileValues.h"
#include "Speakers/SpeakerLabel.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QStringList>

#include "DecodeError.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Malformed text gives an empty object here, so a typing error in a test's JSON shows up as a
// decoding failure and not at this line.
QJsonObject parseProfile(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The lower-case id, the fraction in createdAt and the unknown key "extra" are there for the round
// trip. The damage table starts from this text too, so it has to decode: otherwise each damaged
// copy would throw for the wrong reason.
const char* const validProfile = R"({
    "createdAt": 787.5, "updatedAt": 800,
    "embedding": [0.6, 0.8], "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
    "name": "Ada", "role": "student", "sampleSeconds": 12.25, "extra": true})";

} // namespace

TEST(SpeakerRoleTest, RawValuesAreExact) {
    EXPECT_EQ(speakerRole(u"teacher"), SpeakerRole::teacher);
    EXPECT_EQ(speakerRole(u"student"), SpeakerRole::student);
    // Case matters, and an unknown text gives no role instead of a default one.
    EXPECT_EQ(speakerRole(u"Teacher"), std::nullopt);
    EXPECT_EQ(speakerRole(u""), std::nullopt);
    EXPECT_EQ(rawValue(SpeakerRole::teacher), QStringLiteral("teacher"));
}

TEST(SpeakerLabelTest, DisplayMarksLowConfidence) {
    // A confidence of 0.6 is just enough to go unmarked, the same boundary that the transcript
    // lines use.
    SpeakerLabel label{QStringLiteral("Ada"), SpeakerRole::student, std::nullopt, 0.6, false};
    EXPECT_EQ(label.display(), QStringLiteral("Ada"));
    label.confidence = 0.59;
    EXPECT_EQ(label.display(), QStringLiteral("Ada (?)"));
    // NaN does not count as low, so such a label would be shown without the mark.
    label.confidence = NAN;
    EXPECT_FALSE(label.isLowConfidence());
    EXPECT_EQ(SpeakerLabel::unknown().display(), QStringLiteral("Unknown (?)"));
    EXPECT_FALSE(SpeakerLabel::unknown().isSettled);
}

TEST(VoiceProfileTest, DecodesAndRoundTrips) {
    const VoiceProfile profile = VoiceProfile::fromJson(parseProfile(validProfile));
    EXPECT_EQ(profile.id,
              QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    EXPECT_EQ(profile.role, SpeakerRole::student);
    EXPECT_EQ(profile.embedding, (std::vector<float>{0.6f, 0.8f}));
    // Times are stored as seconds from the reference date, with fractions: 787.5 becomes 787,500
    // ms.
    EXPECT_EQ(profile.createdAt, ClassFileValues::referenceDate().addMSecs(787'500));

    const QJsonObject written = profile.toJson();
    // QJsonObject returns its keys sorted, so this pins the exact set: "extra" is not carried over
    // and nothing else is added.
    EXPECT_EQ(written.keys(), (QStringList{"createdAt", "embedding", "id", "name", "role",
                                           "sampleSeconds", "updatedAt"}));
    // The id was read in lower case and is written in upper case, without the braces that QUuid
    // adds by default.
    EXPECT_EQ(written.value("id").toString(),
              QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(written.value("createdAt").toDouble(), 787.5);
    // Single-precision components keep their shortest form in the file.
    EXPECT_EQ(QJsonDocument(written.value("embedding").toArray()).toJson(QJsonDocument::Compact),
              QByteArray("[0.6,0.8]"));
    EXPECT_EQ(VoiceProfile::fromJson(written), profile);
}

TEST(VoiceProfileTest, StrictDecoding) {
    const QJsonObject valid = parseProfile(validProfile);
    // Each entry spoils one field, and Undefined stands for a missing key. The last value is a
    // proper JSON number but far beyond what a date in milliseconds can hold, so checking the type
    // alone would not catch it.
    const std::pair<const char*, QJsonValue> damage[] = {
        {"updatedAt", QJsonValue::Undefined},
        {"id", QJsonValue::Undefined},
        {"role", QStringLiteral("Teacher")},
        {"role", QStringLiteral("guest")},
        {"id", QStringLiteral("not-a-uuid")},
        {"createdAt", QStringLiteral("2024-01-01")},
        {"embedding", QJsonArray{1, "x"}},
        {"sampleSeconds", QJsonValue::Null},
        {"name", 3},
        {"createdAt", 1e300},
    };
    for (const auto& [key, value] : damage) {
        SCOPED_TRACE(key);
        // A new copy each time keeps the damage to one field, so an earlier entry cannot cause the
        // throw.
        QJsonObject object = valid;
        if (value.isUndefined())
            object.remove(QLatin1String(key));
        else
            object.insert(QLatin1String(key), value);
        EXPECT_THROW(VoiceProfile::fromJson(object), quorb::DecodeError);
    }
    EXPECT_THROW(VoiceProfile::fromJson(QJsonValue(QStringLiteral("profile"))), quorb::DecodeError);
}

TEST(VoiceProfileTest, MakeNormalisesAndEqualityComparesEveryField) {
    const QDateTime now = ClassFileValues::referenceDate().addSecs(100);
    // The embedding (3, 4) has length 5 and becomes (0.6, 0.8); one instant serves as both
    // creation and update time.
    VoiceProfile a = VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Teacher"),
                                        SpeakerRole::teacher, {3, 4}, 5, now);
    EXPECT_EQ(a.embedding, (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(a.createdAt, now);
    EXPECT_EQ(a.updatedAt, now);
    VoiceProfile b = a;
    EXPECT_EQ(a, b);
    // A single millisecond in one field is enough to make two profiles differ.
    b.updatedAt = now.addMSecs(1);
    EXPECT_NE(a, b);
    // A stored embedding that is not of unit length is used as stored.
    QJsonObject object = a.toJson();
    // Decoding does not normalise as make does, so (3, 4) stays (3, 4).
    object.insert(QStringLiteral("embedding"), QJsonArray{3, 4});
    EXPECT_EQ(VoiceProfile::fromJson(object).embedding, (std::vector<float>{3, 4}));
}
