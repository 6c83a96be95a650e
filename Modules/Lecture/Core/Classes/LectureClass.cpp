/*
 * Reads and writes a class record as JSON and derives a folder name from the class's name. The
 * name passes through a fixed order of steps: unsafe characters replaced, ends trimmed, a leading
 * dot covered, then the cut to length, which comes last so that the limits hold for the added "_"
 * too.
 */
#include "LectureClass.h"

#include "ClassFileValues.h"
#include "UserCharacters.h"

#include "JsonReader.h"

#include <unicode/uchar.h>

namespace quorb::lecture {

namespace {
bool unsafe(char32_t c) {
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'?':
    case U'%':
    case U'*':
    case U'|':
    case U'"':
    case U'<':
    case U'>':
    // Line breaks.
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        break;
    }
    // Control and format characters.
    const auto category = u_charType(UChar32(c));
    // U+2028 and U+2029 belong to neither category, hence their own cases above. The zero-width
    // joiner is a format character, so a joined emoji ends up with "-" between its parts.
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}
} // namespace

QString LectureClass::folderName() const {
    constexpr qsizetype maxFolderBytes = 255;
    QString safe;
    safe.reserve(name.size());
    // Goes by code points, not UTF-16 units, so an emoji stored as a surrogate pair is judged as
    // one character. "A/B: C" becomes "A-B- C".
    for (const char32_t c : name.toUcs4()) {
        if (unsafe(c))
            safe.append(QLatin1Char('-'));
        else
            safe.append(QString::fromUcs4(&c, 1));
    }
    safe = UserCharacters::trimmed(safe);
    // Tested after trimming, which can bring a dot to the front. ".." becomes "_..", so it cannot
    // name the parent folder.
    if (safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1Char('_'));
    if (safe.isEmpty())
        return QStringLiteral("Untitled Class");
    // A folder name holds at most 255 bytes: 80 emoji would not fit.
    QString folder = UserCharacters::first(safe, 80);
    // Drops one character per turn until the UTF-8 form fits: 80 emoji of 4 bytes take 320 bytes,
    // and the loop stops at 63 of them, 252 bytes.
    for (qsizetype n = UserCharacters::count(folder); folder.toUtf8().size() > maxFolderBytes;)
        folder = UserCharacters::first(folder, --n);
    return folder;
}

QJsonObject LectureClass::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), ClassFileValues::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("createdAt"), ClassFileValues::date(createdAt)},
        {QStringLiteral("settings"), settings.toJson()},
    };
}

LectureClass LectureClass::fromJson(const QJsonValue& value) {
    using namespace json;
    constexpr QLatin1StringView record("class");
    const QJsonObject o = object(value, record);
    LectureClass lectureClass;
    lectureClass.id = ClassFileValues::requiredUuid(o, QLatin1StringView("id"), record);
    lectureClass.name = requiredString(o, QLatin1StringView("name"), record);
    lectureClass.createdAt =
        ClassFileValues::requiredDate(o, QLatin1StringView("createdAt"), record);
    lectureClass.settings =
        ClassSettings::fromJson(requiredObject(o, QLatin1StringView("settings"), record));
    return lectureClass;
}

} // namespace quorb::lecture
