#include "ClassMemory.h"

#include "ClassFileValues.h"
#include "UserCharacters.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace quorb::lecture {

void ClassMemory::addLecture(const QString& keyPoints, const QDateTime& date) {
    const QString trimmed = UserCharacters::trimmed(keyPoints);
    if (trimmed.isEmpty())
        return;
    lectures.append(
        Lecture{QUuid::createUuid(), date, UserCharacters::first(trimmed, maxKeyPointsCharacters)});
    std::stable_sort(lectures.begin(), lectures.end(),
                     [](const Lecture& a, const Lecture& b) { return a.date < b.date; });
    while (lectures.size() > maxLectures)
        lectures.removeFirst();
}

QString ClassMemory::promptText(int maxCharacters, int lectureCount, const QTimeZone& zone) const {
    QStringList lines;
    const QString trimmedNotes = UserCharacters::trimmed(notes);
    if (!trimmedNotes.isEmpty())
        lines.append(QStringLiteral("Notes: ") + trimmedNotes);
    const qsizetype from = std::max<qsizetype>(0, lectures.size() - std::max(0, lectureCount));
    for (qsizetype i = lectures.size() - 1; i >= from; --i) {
        const Lecture& lecture = lectures[i];
        const QString day = lecture.date.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd"));
        lines.append(QStringLiteral("Lecture ") + day + QStringLiteral(": ") + lecture.keyPoints);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (UserCharacters::count(text) > maxCharacters)
        return UserCharacters::first(text, maxCharacters) + QChar(0x2026);
    return text;
}

QString ClassMemory::keyPoints(const QString& summary) {
    static const QString heading = QStringLiteral("## Key points");
    const qsizetype found = summary.indexOf(heading);
    if (found < 0)
        return {};
    QString section = summary.mid(found + heading.size());
    const qsizetype next = section.indexOf(QStringLiteral("\n## "));
    if (next >= 0)
        section.truncate(next);
    return UserCharacters::trimmed(section);
}

QJsonObject ClassMemory::toJson() const {
    QJsonArray list;
    for (const Lecture& lecture : lectures)
        list.append(QJsonObject{
            {QStringLiteral("id"), ClassFileValues::uuidText(lecture.id)},
            {QStringLiteral("date"), ClassFileValues::date(lecture.date)},
            {QStringLiteral("keyPoints"), lecture.keyPoints},
        });
    return QJsonObject{{QStringLiteral("notes"), notes}, {QStringLiteral("lectures"), list}};
}

std::optional<ClassMemory> ClassMemory::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ClassMemory memory;
    const QJsonValue notes = object.value(QLatin1String("notes"));
    if (notes.isString())
        memory.notes = notes.toString();
    const QJsonValue list = object.value(QLatin1String("lectures"));
    if (!list.isArray())
        return memory;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonObject lecture = element.toObject();
        const auto id = ClassFileValues::uuid(lecture.value(QLatin1String("id")));
        const auto date = ClassFileValues::date(lecture.value(QLatin1String("date")));
        const QJsonValue keyPoints = lecture.value(QLatin1String("keyPoints"));
        // One damaged lecture empties the list; the notes stay.
        if (!element.isObject() || !id || !date || !keyPoints.isString()) {
            memory.lectures.clear();
            return memory;
        }
        memory.lectures.append(Lecture{*id, *date, keyPoints.toString()});
    }
    return memory;
}

} // namespace quorb::lecture
