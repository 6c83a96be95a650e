/*
 * Keeps a short, dated history of lecture key points beside the user's notes and renders both as
 * text for a prompt. keyPoints extracts a section from a summary in the form addLecture accepts,
 * and addLecture keeps the list sorted and bounded. promptText relies on that order, reading from
 * the back of the list to get the newest lectures. toJson and fromJson carry the same state to and
 * from its stored form.
 */
#include "ClassMemory.h"

#include "ClassFileValues.h"
#include "UserCharacters.h"

#include "DecodeError.h"
#include "JsonReader.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace quorb::lecture {

void ClassMemory::addLecture(const QString& keyPoints, const QDateTime& date) {
    // Trimming comes before the emptiness test and the cut, so blank text adds no entry and outer
    // white space does not use up the character limit.
    const QString trimmed = UserCharacters::trimmed(keyPoints);
    if (trimmed.isEmpty())
        return;
    lectures.append(
        Lecture{QUuid::createUuid(), date, UserCharacters::first(trimmed, maxKeyPointsCharacters)});
    // A stable sort keeps lectures with equal dates in the order they were added.
    std::stable_sort(lectures.begin(), lectures.end(),
                     [](const Lecture& a, const Lecture& b) { return a.date < b.date; });
    // The oldest entries are at the front after sorting. A new lecture dated before all eight held
    // ones is therefore the one dropped again.
    while (lectures.size() > maxLectures)
        lectures.removeFirst();
}

QString ClassMemory::promptText(int maxCharacters, int lectureCount, const QTimeZone& zone) const {
    QStringList lines;
    const QString trimmedNotes = UserCharacters::trimmed(notes);
    if (!trimmedNotes.isEmpty())
        lines.append(QStringLiteral("Notes: ") + trimmedNotes);
    // With 8 lectures and a count of 3, from is 5 and the loop visits 7, 6, 5. A zero or negative
    // count makes from equal the size, so no lecture is listed; a count above the size is held at
    // index 0.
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
    // The space after the two signs matters: a "### " subheading does not match and stays in the
    // section. Without a later heading the section runs to the end of the summary.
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

ClassMemory ClassMemory::fromJson(const QJsonValue& value) {
    using namespace json;
    constexpr QLatin1StringView record("class memory lecture");
    const QJsonObject o = object(value, QLatin1StringView("class memory"));
    ClassMemory memory;
    memory.notes = lenientString(o, QLatin1StringView("notes")).value_or(QString());
    const Found list = find(o, QLatin1StringView("lectures"));
    if (!list || !list->isArray())
        return memory;
    try {
        for (const QJsonValue& element : list->toArray()) {
            const QJsonObject lecture = object(element, record);
            // Entries keep their stored order and number here; sorting and the limit apply again
            // when addLecture next adds an entry.
            memory.lectures.append(
                Lecture{ClassFileValues::requiredUuid(lecture, QLatin1StringView("id"), record),
                        ClassFileValues::requiredDate(lecture, QLatin1StringView("date"), record),
                        requiredString(lecture, QLatin1StringView("keyPoints"), record)});
        }
    } catch (const DecodeError&) {
        // One damaged lecture empties the list; the notes stay.
        memory.lectures.clear();
    }
    return memory;
}

} // namespace quorb::lecture
