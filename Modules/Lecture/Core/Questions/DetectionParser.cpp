/*
 * Turns the raw text of a finished reply into a Detection, or into nothing when the text cannot be
 * judged. The parse function slices out the JSON object, reads the flags through boolValue, then
 * sends both strings through clean and the answer through cutAnswer as well. Cleaning has to come
 * before cutting, so that the limit counts collapsed text and the cut finds plain spaces.
 */
#include "DetectionParser.h"

#include "LectureText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace quorb::lecture::DetectionParser {

namespace {

// Flags arrive as JSON booleans, as 1 or 0, or as the words true and false in any case.
std::optional<bool> boolValue(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
        return std::nullopt;
    }
    case QJsonValue::String: {
        const QString word = LectureText::lowercased(value.toString());
        if (word == QLatin1String("true"))
            return true;
        if (word == QLatin1String("false"))
            return false;
        return std::nullopt;
    }
    // Null, arrays, objects and a missing key, which reads as undefined, all end here.
    default:
        return std::nullopt;
    }
}

QString stringField(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString cutAnswer(const QString& answer) {
    if (LectureText::length(answer) <= maxAnswerCharacters)
        return answer;
    QString head = LectureText::prefix(answer, maxAnswerCharacters);
    // The last word may be cut in half, so the text goes back to the space before it. An answer of
    // 400 letters without a space keeps its first 320, and the mark makes 321.
    const qsizetype space = head.lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        head.truncate(space);
    return head + QChar(0x2026);
}

} // namespace

QString clean(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QString& character : LectureText::characters(text)) {
        if (LectureText::isWhiteSpace(character)) {
            // The space is only owed until another character arrives, which drops trailing white
            // space; while nothing is written yet none is owed, which drops leading white space.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += QLatin1Char(' ');
        pendingSpace = false;
        out += character;
    }
    return out;
}

std::optional<Detection> parse(const QString& raw) {
    const qsizetype open = raw.indexOf(QLatin1Char('{'));
    const qsizetype close = raw.lastIndexOf(QLatin1Char('}'));
    // Also turns away a "}" that comes before the first "{", which would give a negative length
    // below.
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;

    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(raw.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const std::optional<bool> toClass =
        boolValue(object.value(QStringLiteral("is_question_to_class")));
    if (!toClass)
        return std::nullopt;
    const std::optional<bool> student =
        boolValue(object.value(QStringLiteral("is_student_question")));

    Detection detection;
    detection.isQuestionToClass = *toClass;
    // A detection never carries both flags: the question to the class wins, and a missing or
    // unreadable student flag counts as false.
    detection.isStudentQuestion = student.value_or(false) && !*toClass;
    detection.question = clean(stringField(object, QStringLiteral("question")));
    detection.answer = cutAnswer(clean(stringField(object, QStringLiteral("answer"))));
    return detection;
}

} // namespace quorb::lecture::DetectionParser
