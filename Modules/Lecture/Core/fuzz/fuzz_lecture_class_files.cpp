// One class's files from arbitrary bytes, read and then written over as Lecture does: the first
// byte picks the file (class, voices, memory, detections, or the question log among the
// transcripts), the rest is its content. Reading never fails, and what a write replaces is never
// lost: the old bytes either decoded (and are written back as read) or are moved aside whole.
#include "Classes/ClassStore.h"
#include "Classes/LectureDataFound.h"

#include "DecodeError.h"
#include "FuzzScratch.h"
#include "JsonReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

using namespace quorb::lecture;

namespace {

enum class Kind { classFile, voices, memory, detections, questionLog, count };

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the bytes decode as the file's records, read here apart from the store.
bool decodes(Kind kind, const QByteArray& bytes) {
    try {
        const QJsonValue value = quorb::json::parse(bytes);
        const auto each = [&](auto decodeOne) {
            if (!value.isArray())
                throw quorb::DecodeError(QStringLiteral("not a list"));
            for (const QJsonValue& element : value.toArray())
                decodeOne(element);
        };
        switch (kind) {
        case Kind::classFile:
            LectureClass::fromJson(value);
            break;
        case Kind::voices:
            each([](const QJsonValue& v) { VoiceProfile::fromJson(v); });
            break;
        case Kind::memory:
            ClassMemory::fromJson(value);
            break;
        case Kind::detections:
            each([](const QJsonValue& v) { DetectionRecord::fromJson(v); });
            break;
        default:
            break;
        }
        return true;
    } catch (const quorb::DecodeError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto kind = Kind(data[0] % int(Kind::count));
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    const QString root = quorb::fuzz::scratch() + QStringLiteral("/data");
    const QString lectures = quorb::fuzz::scratch() + QStringLiteral("/Lectures");
    QDir(root).removeRecursively();
    QDir(lectures).removeRecursively();
    ClassStore store(root);
    const LectureClass lectureClass = store.create(QStringLiteral("Physics"));
    const QUuid id = lectureClass.id;
    const QString folder = store.directory(id);
    QString path;
    switch (kind) {
    case Kind::classFile:
        path = folder + QStringLiteral("/class.json");
        break;
    case Kind::voices:
        path = store.voicesPath(id);
        break;
    case Kind::memory:
        path = store.memoryPath(id);
        break;
    case Kind::detections:
        path = store.detectionsPath(id);
        break;
    default:
        QDir().mkpath(lectures + QStringLiteral("/Physics"));
        path = lectures + QStringLiteral("/Physics/Questions.md");
        break;
    }
    write(path, bytes);

    // Every reader, as the menu, the session and the start-up check use them.
    const QList<LectureClass> classes = store.list();
    const std::optional<LectureClass> got = store.get(id);
    if (classes.size() != (got ? 1 : 0))
        std::abort();
    const std::vector<VoiceProfile> profiles = store.loadProfiles(id);
    const ClassMemory memory = store.loadMemory(id);
    const QList<DetectionRecord> records = store.loadDetections(id);
    (void)store.searchDetections(QStringLiteral("a"), id, 5);
    (void)store.searchDetections(QString(), id, 5);
    (void)LectureDataFound::find(store, lectures).summary();
    if (kind == Kind::questionLog)
        return 0;

    // Then the write Lecture makes to that file.
    DetectionRecord added;
    added.id = QUuid::createUuid();
    added.askedAt = QDateTime::currentDateTimeUtc();
    added.askedBy = QStringLiteral("Teacher");
    added.question = QStringLiteral("What is mass?");
    added.answer = QStringLiteral("How much matter.");
    added.shown = true;
    try {
        switch (kind) {
        case Kind::classFile:
            store.save(lectureClass);
            break;
        case Kind::voices:
            store.saveProfiles(profiles, id);
            if (store.loadProfiles(id) != profiles)
                std::abort();
            break;
        case Kind::memory:
            store.saveMemory(memory, id);
            if (store.loadMemory(id) != memory)
                std::abort();
            break;
        default:
            store.appendDetection(added, id);
            if (store.loadDetections(id) != records + QList{added})
                std::abort();
            break;
        }
    } catch (const std::invalid_argument&) {
        // A value that cannot be written (a number too large for JSON) leaves the file as it was.
        if (read(path) != bytes)
            std::abort();
        return 0;
    }

    // The rule: bytes that did not decode are kept whole beside the new file.
    if (!bytes.isEmpty() && !decodes(kind, bytes)) {
        bool kept = false;
        const QStringList aside =
            QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + ".damaged-*"});
        for (const QString& name : aside)
            kept = kept || read(QFileInfo(path).path() + QLatin1Char('/') + name) == bytes;
        if (!kept)
            std::abort();
    }
    return 0;
}
