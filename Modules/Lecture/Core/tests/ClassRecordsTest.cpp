/*
 * Checks the JSON forms of class settings, classes and detection records, the folder name made
 * from a class name, and the encoder that turns the JSON into file bytes. Decoding has two degrees
 * of strictness: damaged settings fall back to defaults field by field, while a damaged class or
 * detection record throws DecodeError. Most cases encode a good value, spoil one key of the result
 * and decode it again.
 */
#include "Classes/ClassFileEncoder.h"
#include "Classes/ClassFileValues.h"
#include "Classes/DetectionRecord.h"
#include "Classes/LectureClass.h"
#include "UserCharacters.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>

#include "DecodeError.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Text that is no JSON object comes back as an array value. Malformed text does too, as an empty
// array, so a typing error in a literal is not reported here.
QJsonValue parse(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

const QUuid someId = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

// Fills every optional field, so that the full record writes all its 14 keys. The time lies 1,500
// ms after the reference date, which the JSON holds as 1.5 seconds.
DetectionRecord record() {
    return DetectionRecord{someId,
                           ClassFileValues::referenceDate().addMSecs(1'500),
                           QStringLiteral("Student 2 (?)"),
                           SpeakerRole::student,
                           0.4,
                           true,
                           QStringLiteral("What is a monad?"),
                           QStringLiteral("A monoid in the category of endofunctors."),
                           1.25,
                           2.5,
                           false,
                           true,
                           QStringLiteral("2026-12-16 Math.md"),
                           QMap<QString, double>{{"final", 0}, {"questionShown", 1.25}}};
}

} // namespace

TEST(StudentQuestionModeTest, RawValuesAndNames) {
    EXPECT_EQ(studentQuestionMode(u"dim"), StudentQuestionMode::dim);
    // Raw values are matched with their exact case, and an unknown one gives no mode instead of a
    // default.
    EXPECT_EQ(studentQuestionMode(u"Dim"), std::nullopt);
    EXPECT_EQ(displayName(StudentQuestionMode::dim), QStringLiteral("Show Dimmed"));
    EXPECT_EQ(displayName(StudentQuestionMode::skip), QStringLiteral("Skip"));
    EXPECT_EQ(rawValue(allStudentQuestionModes[2]), QStringLiteral("show"));
}

TEST(ClassSettingsTest, LenientDecoding) {
    const ClassSettings defaults;
    EXPECT_EQ(ClassSettings::fromJson(parse("{}")), defaults);
    // An unknown mode, a mode of the wrong type and a null schedule each read like a missing key.
    EXPECT_EQ(ClassSettings::fromJson(parse(R"({"studentQuestionMode": "loud"})")), defaults);
    EXPECT_EQ(ClassSettings::fromJson(parse(R"({"studentQuestionMode": 3, "schedule": null})")),
              defaults);
    // One damaged slot empties the schedule, whatever the others hold.
    const ClassSettings damaged = ClassSettings::fromJson(parse(R"({"studentQuestionMode": "skip",
        "schedule": [{"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "weekdays": [2],
                      "start": 540, "end": 600, "autoListen": true},
                     {"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "weekdays": [2],
                      "start": 540, "end": 600}]})"));
    // The second slot lacks autoListen, which costs the schedule, but the mode beside it is still
    // read.
    EXPECT_EQ(damaged.studentQuestionMode, StudentQuestionMode::skip);
    EXPECT_TRUE(damaged.schedule.isEmpty());
    EXPECT_THROW(ClassSettings::fromJson(QJsonValue(QStringLiteral("dim"))), quorb::DecodeError);
}

TEST(LectureClassTest, StrictRoundTrip) {
    ClassSettings settings;
    settings.studentQuestionMode = StudentQuestionMode::show;
    // Slot times are minutes of the day: 540 is 09:00 and 630 is 10:30.
    settings.schedule = {ClassSlot(someId, {2, 4}, 540, 630, true)};
    const LectureClass lectureClass{someId, QStringLiteral("Algebra"),
                                    ClassFileValues::referenceDate().addSecs(86400), settings};
    const QJsonObject json = lectureClass.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"createdAt", "id", "name", "settings"}));
    // Dates are stored as seconds since the reference date, so one day later is 86400.
    EXPECT_EQ(json.value("createdAt").toDouble(), 86400);
    EXPECT_EQ(LectureClass::fromJson(json), lectureClass);

    QJsonObject withoutSettings = json;
    // The settings key itself is required, although its content is read leniently: without the key
    // decoding throws, and with an empty object it gives the defaults.
    withoutSettings.remove(QStringLiteral("settings"));
    EXPECT_THROW(LectureClass::fromJson(withoutSettings), quorb::DecodeError);
    QJsonObject emptySettings = json;
    emptySettings.insert(QStringLiteral("settings"), QJsonObject());
    EXPECT_EQ(LectureClass::fromJson(emptySettings).settings, ClassSettings());
    // Ids are written in upper case but read in either case.
    QJsonObject lowerCaseId = json;
    lowerCaseId.insert(QStringLiteral("id"),
                       QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(LectureClass::fromJson(lowerCaseId), lectureClass);
    // QUuid::fromString accepts braces, so the decoder has to check the form of the text itself to
    // refuse them.
    QJsonObject braces = json;
    braces.insert(QStringLiteral("id"), QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_THROW(LectureClass::fromJson(braces), quorb::DecodeError);
    // The id is the whole text: a final line break is no part of it.
    QJsonObject lineBreak = json;
    lineBreak.insert(QStringLiteral("id"),
                     QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E\n"));
    EXPECT_THROW(LectureClass::fromJson(lineBreak), quorb::DecodeError);
}

TEST(LectureClassTest, FolderNameTable) {
    // Each forbidden character is replaced by its own dash, so "a//b" gives two. Outer spaces go,
    // and a leading dot gets an underscore in front, which keeps the folder from being hidden. A
    // name of spaces alone falls back to "Untitled Class", while a lone line break becomes a dash.
    // The limit of 80 counts characters as a reader sees them: 79 x and an e with a combining
    // accent fit whole, and the z after them is dropped.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Math: Algebra/Geometry?"), QStringLiteral("Math- Algebra-Geometry-")},
        {QStringLiteral("a//b"), QStringLiteral("a--b")},
        {QStringLiteral("  .hidden  "), QStringLiteral("_.hidden")},
        {QStringLiteral("   "), QStringLiteral("Untitled Class")},
        {QStringLiteral(""), QStringLiteral("Untitled Class")},
        {QStringLiteral("\n"), QStringLiteral("-")},
        {QStringLiteral("\n\n"), QStringLiteral("--")},
        {QStringLiteral("a\\b|c*d%e<f>g\"h"), QStringLiteral("a-b-c-d-e-f-g-h")},
        {QStringLiteral("tab\there\u200Bzw"), QStringLiteral("tab-here-zw")},
        {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
        {QString(79, QLatin1Char('x')) + QStringLiteral("\u0065\u0301z"),
         QString(79, QLatin1Char('x')) + QStringLiteral("\u0065\u0301")},
    };
    for (const auto& [name, folder] : cases) {
        SCOPED_TRACE(name.toStdString());
        // The extra parentheses are needed because the preprocessor would split the macro's
        // arguments at the commas inside the braces.
        EXPECT_EQ((LectureClass{someId, name, {}, {}}.folderName()), folder);
    }
}

TEST(LectureClassTest, FolderNameFitsAFileSystemNameCutBetweenCharacters) {
    QTemporaryDir temp;
    // 80 emoji of 4 bytes, and 80 flags of 8 (two code points that are one character).
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // The limit here is 255 bytes of UTF-8, reached before 80 characters. 63 emoji take 252 bytes
    // and a 64th would make 256; 31 flags take 248 and a 32nd would also make 256. Cutting by
    // bytes or by code points could leave half a flag.
    const std::pair<QString, qsizetype> cases[] = {
        {QStringLiteral("\U0001F4DA").repeated(80), 63},
        {flag.repeated(80), 31},
    };
    for (const auto& [name, characters] : cases) {
        const QString folder = LectureClass{someId, name, {}, {}}.folderName();
        EXPECT_EQ(folder, UserCharacters::first(name, characters));
        EXPECT_LE(folder.toUtf8().size(), 255);
        // Making the folder shows that the file system accepts the name as well.
        EXPECT_TRUE(QDir(temp.path()).mkdir(folder));
    }
}

TEST(DetectionRecordTest, RoundTripAndOptionalKeys) {
    const DetectionRecord full = record();
    const QJsonObject json = full.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in the
    // order of the fields.
    EXPECT_EQ(json.keys(),
              (QStringList{"answer", "askedAt", "askedBy", "askedByRole", "dismissed", "id",
                           "isStudentQuestion", "latencyToAnswer", "latencyToQuestion", "question",
                           "shown", "speakerConfidence", "stages", "transcriptFile"}));
    EXPECT_EQ(json.value("askedAt").toDouble(), 1.5);
    EXPECT_EQ(json.value("id").toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(DetectionRecord::fromJson(json), full);

    DetectionRecord bare = full;
    // Unset optional fields are left out and not written as null: 14 keys less these four leaves
    // 10.
    bare.askedByRole.reset();
    bare.latencyToQuestion.reset();
    bare.latencyToAnswer.reset();
    bare.stages.reset();
    const QJsonObject bareJson = bare.toJson();
    EXPECT_EQ(bareJson.size(), 10);
    EXPECT_EQ(DetectionRecord::fromJson(bareJson), bare);
    QJsonObject nulls = bareJson;
    // On reading, null in an optional field means the same as a missing key.
    nulls.insert(QStringLiteral("stages"), QJsonValue::Null);
    nulls.insert(QStringLiteral("askedByRole"), QJsonValue::Null);
    EXPECT_EQ(DetectionRecord::fromJson(nulls), bare);

    // Each row spoils one key of a good record. An optional field may be missing, but once present
    // it must have the right type, and a role must be a known one.
    const std::pair<const char*, QJsonValue> damage[] = {
        {"askedByRole", QStringLiteral("guest")},
        {"latencyToAnswer", QStringLiteral("1")},
        {"stages", QJsonArray{1}},
        {"stages", QJsonObject{{"final", "x"}}},
        {"shown", QJsonValue::Undefined},
        {"speakerConfidence", QStringLiteral("1")},
    };
    for (const auto& [key, value] : damage) {
        SCOPED_TRACE(key);
        QJsonObject object = json;
        // Undefined is the table's sign for a missing key, here the required "shown".
        if (value.isUndefined())
            object.remove(QLatin1String(key));
        else
            object.insert(QLatin1String(key), value);
        EXPECT_THROW(DetectionRecord::fromJson(object), quorb::DecodeError);
    }
}

TEST(ClassFileEncoderTest, WritesSortedIndentedJson) {
    // Covers the format's details: sorted keys, two-space indents, a space on both sides of the
    // colon, empty containers on one line, an escaped slash, other scripts as plain UTF-8 and no
    // line break at the end. QJsonDocument's own indented output differs in its indents and
    // colons.
    const QJsonObject object{{"b", QJsonArray{1, 0.5, "a/b"}},
                             {"a", QJsonObject{}},
                             {"c", QJsonObject{{"x", true}, {"e", QJsonArray{}}}},
                             {"d", QStringLiteral("line\n\"q\" \u00e9 \U0001F600")}};
    EXPECT_EQ(ClassFileEncoder::encode(object), QByteArray("{\n"
                                                           "  \"a\" : {},\n"
                                                           "  \"b\" : [\n"
                                                           "    1,\n"
                                                           "    0.5,\n"
                                                           "    \"a\\/b\"\n"
                                                           "  ],\n"
                                                           "  \"c\" : {\n"
                                                           "    \"e\" : [],\n"
                                                           "    \"x\" : true\n"
                                                           "  },\n"
                                                           "  \"d\" : \"line\\n\\\"q\\\" \xc3\xa9 "
                                                           "\xf0\x9f\x98\x80\"\n"
                                                           "}"));
    DetectionRecord notFinite = record();
    // JSON has no form for infinity or NaN, so the encoder throws instead of writing something
    // that would read back as another value.
    notFinite.latencyToAnswer = INFINITY;
    EXPECT_THROW(ClassFileEncoder::encode(notFinite.toJson()), std::invalid_argument);
    notFinite.latencyToAnswer = NAN;
    EXPECT_THROW(ClassFileEncoder::encode(notFinite.toJson()), std::invalid_argument);
    // What the encoder writes reads back unchanged.
    const QJsonObject json = record().toJson();
    // The record holds 0.4, which has no exact binary form, so this also needs enough digits
    // written to restore the same double.
    EXPECT_EQ(QJsonDocument::fromJson(ClassFileEncoder::encode(json)).object(), json);
}
