#include "ClassStore.h"

#include "ClassFileEncoder.h"
#include "ClassFileValues.h"
#include "UserCharacters.h"

#include "DecodeError.h"
#include "Files.h"
#include "JsonReader.h"
#include "Logging.h"
#include "Paths.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorb::lecture {

namespace {

const QString classFileName = QStringLiteral("class.json");
// Over a hundred thousand recorded questions; a larger file is kept aside, unread.
constexpr qint64 maxFileSize = 256 * 1024 * 1024;

std::system_error failure(int error, const QString& what) {
    return std::system_error(error != 0 ? error : EIO, std::generic_category(), what.toStdString());
}

[[noreturn]] void fail(int error, const QString& what) {
    throw failure(error, what);
}

// The error for a folder the store does not use, `why` and errno telling why.
std::system_error refusal(const QString& why) {
    const int error = errno;
    return failure(error, QStringLiteral("Could not use the folder: ") + why);
}

// Creates the folder with any missing parents, each 0700 from the start, then narrows the folder
// itself (never a parent that already existed) to 0700. A link, even to a folder of the user's
// own, or another user's folder is refused: the class data never goes there.
void makePrivateDirectory(const QString& path) {
    if (const auto why = Paths::makePrivateFolder(QDir::cleanPath(path)))
        throw refusal(*why);
}

// The file is 0600 from creation, synced, then renamed over the target, in a folder the store
// may use (see makePrivateDirectory).
void writePrivate(const QString& path, const QByteArray& bytes) {
    if (const auto why = Paths::folderProblem(QFileInfo(path).path()))
        throw refusal(*why);
    errno = 0;
    if (!Files::writeAtomically(path, bytes))
        fail(errno, QStringLiteral("Could not write %1").arg(path));
}

// A file's decoded content, and whether the file holds something that did not read or decode.
template <class T> struct Loaded {
    std::optional<T> value;
    bool damaged = false;
};

template <class T, class Decode> Loaded<T> load(const QString& path, Decode decode) {
    // Never through a folder the store does not write in (see writePrivate).
    if (Paths::folderProblem(QFileInfo(path).path()))
        return {};
    const Files::Contents contents = Files::readRegular(path, maxFileSize);
    // Only a file holds bytes worth keeping: a link, which is never followed, is replaced by the
    // write with its target untouched, and a FIFO or a socket holds nothing.
    if (contents.status == Files::Contents::Status::failed)
        return {std::nullopt, true};
    if (contents.status != Files::Contents::Status::read || contents.bytes.isEmpty())
        return {};
    try {
        return {decode(json::parse(contents.bytes)), false};
    } catch (const DecodeError&) {
        return {std::nullopt, true};
    }
}

template <class T, class DecodeOne>
std::vector<T> decodeList(const QJsonValue& value, DecodeOne decodeOne) {
    if (!value.isArray())
        throw DecodeError(QStringLiteral("class file is not a list"));
    std::vector<T> list;
    for (const QJsonValue& element : value.toArray())
        list.push_back(decodeOne(element));
    return list;
}

Loaded<LectureClass> loadClass(const QString& path) {
    return load<LectureClass>(path, [](const QJsonValue& v) { return LectureClass::fromJson(v); });
}

Loaded<std::vector<VoiceProfile>> loadProfileList(const QString& path) {
    return load<std::vector<VoiceProfile>>(path, [](const QJsonValue& v) {
        return decodeList<VoiceProfile>(
            v, [](const QJsonValue& e) { return VoiceProfile::fromJson(e); });
    });
}

Loaded<ClassMemory> loadMemoryFile(const QString& path) {
    return load<ClassMemory>(path, [](const QJsonValue& v) { return ClassMemory::fromJson(v); });
}

Loaded<std::vector<DetectionRecord>> loadDetectionList(const QString& path) {
    return load<std::vector<DetectionRecord>>(path, [](const QJsonValue& v) {
        return decodeList<DetectionRecord>(
            v, [](const QJsonValue& e) { return DetectionRecord::fromJson(e); });
    });
}

// Removes whatever is at `path`: a folder with its content, or a file or link. Absent is fine.
void removePath(const QString& path) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        fail(errno, QStringLiteral("Could not remove %1").arg(path));
    }
    if (S_ISDIR(info.st_mode)) {
        if (!QDir(path).removeRecursively())
            fail(EACCES, QStringLiteral("Could not remove %1").arg(path));
        return;
    }
    if (::unlink(native.constData()) != 0)
        fail(errno, QStringLiteral("Could not remove %1").arg(path));
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QString folded(const QString& text) {
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    unicode.foldCase();
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

QJsonArray arrayOf(const std::vector<VoiceProfile>& profiles) {
    QJsonArray array;
    for (const VoiceProfile& profile : profiles)
        array.append(profile.toJson());
    return array;
}

QJsonArray arrayOf(const std::vector<DetectionRecord>& records) {
    QJsonArray array;
    for (const DetectionRecord& record : records)
        array.append(record.toJson());
    return array;
}

} // namespace

ClassStore::ClassStore(QString root, MoveCalls moveCalls)
    : m_root(std::move(root))
    , m_moveCalls(std::move(moveCalls)) {
    makePrivateDirectory(classesDir());
}

// Keeps a damaged file's bytes under "<name>.damaged-<UTC time>" in the same folder, 0600, so
// that the write that follows cannot lose them. Throws when the file cannot be moved.
void ClassStore::moveAside(const QString& path) const {
    const QString aside = Files::moveAside(path, m_moveCalls);
    if (aside.isEmpty()) {
        const int error = errno;
        fail(error, QStringLiteral("Could not move the damaged file %1 aside").arg(path));
    }
    qCWarning(sessionLog) << "Moved a damaged file aside:" << path << "->" << aside;
}

// Writes over a file, first moving it aside when it holds something that does not decode.
template <class Reader>
void ClassStore::replaceFile(const QString& path, const QByteArray& bytes, Reader readCurrent) {
    if (readCurrent(path).damaged)
        moveAside(path);
    writePrivate(path, bytes);
}

QString ClassStore::defaultRoot() {
    return Paths::applicationSupport() + QStringLiteral("/tembrel");
}

QString ClassStore::classesDir() const {
    return m_root + QStringLiteral("/classes");
}

QString ClassStore::directory(const QUuid& classId) const {
    return classesDir() + QLatin1Char('/') + ClassFileValues::uuidText(classId);
}

QString ClassStore::voicesPath(const QUuid& classId) const {
    return directory(classId) + QStringLiteral("/voices.json");
}

QString ClassStore::memoryPath(const QUuid& classId) const {
    return directory(classId) + QStringLiteral("/memory.json");
}

QString ClassStore::detectionsPath(const QUuid& classId) const {
    return directory(classId) + QStringLiteral("/detections.json");
}

QList<LectureClass> ClassStore::list() const {
    QList<LectureClass> classes;
    const QString folder = classesDir();
    for (const QString& entry : entries(folder)) {
        // The class's identity is the id inside its file, whatever the folder is called.
        if (auto lectureClass =
                loadClass(folder + QLatin1Char('/') + entry + QLatin1Char('/') + classFileName)
                    .value)
            classes.append(std::move(*lectureClass));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(classes.begin(), classes.end(),
                     [&collator](const LectureClass& a, const LectureClass& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return classes;
}

std::optional<LectureClass> ClassStore::get(const QUuid& id) const {
    return loadClass(directory(id) + QLatin1Char('/') + classFileName).value;
}

LectureClass ClassStore::create(const QString& name) {
    const LectureClass lectureClass{QUuid::createUuid(), cleanName(name),
                                    QDateTime::currentDateTimeUtc(), ClassSettings()};
    makePrivateDirectory(directory(lectureClass.id));
    save(lectureClass);
    return lectureClass;
}

void ClassStore::save(const LectureClass& lectureClass) {
    const QByteArray bytes = ClassFileEncoder::encode(lectureClass.toJson());
    replaceFile(directory(lectureClass.id) + QLatin1Char('/') + classFileName, bytes, loadClass);
}

void ClassStore::rename(const QUuid& id, const QString& name) {
    std::optional<LectureClass> lectureClass = get(id);
    if (!lectureClass)
        return;
    lectureClass->name = cleanName(name);
    save(*lectureClass);
}

void ClassStore::deleteClass(const QUuid& id) {
    removePath(directory(id));
}

std::vector<VoiceProfile> ClassStore::loadProfiles(const QUuid& classId) const {
    return loadProfileList(voicesPath(classId)).value.value_or(std::vector<VoiceProfile>());
}

void ClassStore::saveProfiles(const std::vector<VoiceProfile>& profiles, const QUuid& classId) {
    makePrivateDirectory(directory(classId));
    const QByteArray bytes = ClassFileEncoder::encode(arrayOf(profiles));
    replaceFile(voicesPath(classId), bytes, loadProfileList);
}

void ClassStore::deleteAllVoiceData() {
    // Voiceprints are biometric data: every copy goes, and one that cannot be removed does not
    // keep the others.
    static const QString voices = QStringLiteral("voices.json");
    std::exception_ptr first;
    const QString folder = classesDir();
    // Nothing is removed through a link or in another user's folder: what is there is not the
    // store's, which never writes there.
    if (const auto why = Paths::folderProblem(folder))
        throw refusal(*why);
    for (const QString& entry : entries(folder)) {
        const QString classFolder = folder + QLatin1Char('/') + entry;
        // A stray file holds no voices.
        if (const auto why = Paths::folderProblem(classFolder)) {
            if (errno != ENOTDIR && !first)
                first = std::make_exception_ptr(refusal(*why));
            continue;
        }
        QStringList names{voices};
        for (const QString& name : entries(classFolder)) {
            if (name.startsWith(voices + QStringLiteral(".damaged-")) ||
                name.startsWith(QLatin1Char('.') + voices + QLatin1Char('-')))
                names.append(name);
        }
        for (const QString& name : std::as_const(names)) {
            try {
                removePath(classFolder + QLatin1Char('/') + name);
            } catch (const std::system_error&) {
                if (!first)
                    first = std::current_exception();
            }
        }
    }
    if (first)
        std::rethrow_exception(first);
}

ClassMemory ClassStore::loadMemory(const QUuid& classId) const {
    return loadMemoryFile(memoryPath(classId)).value.value_or(ClassMemory());
}

void ClassStore::saveMemory(const ClassMemory& memory, const QUuid& classId) {
    makePrivateDirectory(directory(classId));
    const QByteArray bytes = ClassFileEncoder::encode(memory.toJson());
    replaceFile(memoryPath(classId), bytes, loadMemoryFile);
}

QList<DetectionRecord> ClassStore::loadDetections(const QUuid& classId) const {
    const auto records = loadDetectionList(detectionsPath(classId)).value;
    if (!records)
        return {};
    return QList<DetectionRecord>(records->cbegin(), records->cend());
}

void ClassStore::appendDetection(const DetectionRecord& record, const QUuid& classId) {
    const QString path = detectionsPath(classId);
    Loaded<std::vector<DetectionRecord>> loaded = loadDetectionList(path);
    std::vector<DetectionRecord> records =
        std::move(loaded.value).value_or(std::vector<DetectionRecord>());
    records.push_back(record);
    const QByteArray bytes = ClassFileEncoder::encode(arrayOf(records));
    if (loaded.damaged)
        moveAside(path);
    writePrivate(path, bytes);
}

void ClassStore::updateDetection(const QUuid& recordId, const QUuid& classId,
                                 const std::function<void(DetectionRecord&)>& change) {
    const QString path = detectionsPath(classId);
    std::optional<std::vector<DetectionRecord>> records = loadDetectionList(path).value;
    if (!records)
        return;
    const auto found = std::find_if(records->begin(), records->end(),
                                    [&](const DetectionRecord& r) { return r.id == recordId; });
    if (found == records->end())
        return;
    change(*found);
    writePrivate(path, ClassFileEncoder::encode(arrayOf(*records)));
}

QList<DetectionRecord> ClassStore::searchDetections(const QString& query, const QUuid& classId,
                                                    int limit) const {
    const QString needle = folded(UserCharacters::trimmed(query));
    const QList<DetectionRecord> records = loadDetections(classId);
    QList<DetectionRecord> found;
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (found.size() >= limit)
            break;
        if (needle.isEmpty() || folded(it->question).contains(needle) ||
            folded(it->answer).contains(needle) || folded(it->askedBy).contains(needle))
            found.append(*it);
    }
    return found;
}

QString ClassStore::cleanName(const QString& name) {
    const QString trimmed = UserCharacters::trimmed(name);
    if (trimmed.isEmpty())
        return QStringLiteral("Untitled Class");
    return UserCharacters::first(trimmed, 80);
}

} // namespace quorb::lecture
