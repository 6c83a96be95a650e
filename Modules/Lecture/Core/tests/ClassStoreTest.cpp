/*
 * Checks the store that keeps each class in a folder of its own, with the class, its detections,
 * memory and voices in separate JSON files. The tests use a store below a fresh temporary folder
 * and compare what it returns with the bytes, modes and names on disk, often after changing files
 * behind its back. The rules they hold it to are that its folders and files are private to the
 * owner, that unreadable content is moved aside before a new file takes its place, and that links
 * are not followed.
 */
#include "Classes/ClassStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

using namespace quorb::lecture;

namespace {

// Returns -1 for a path that cannot be read, which equals no expected mode. stat follows links, so
// for a link this is the mode of its target.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // those fails the comparison too.
    return int(info.st_mode & 07777);
}

// A file put in place by a rename brings its own inode, so an unchanged number shows that no such
// replacement took place.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// A missing file and an empty one both give empty bytes. Tests that need the difference check for
// existence.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes past the store, making the parent folders as needed, with whatever mode the umask gives.
// A failed ASSERT ends only this helper, not the test that called it.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Leaves the optional fields unset and gives every record the same answer text, which the search
// test relies on to match all three.
DetectionRecord record(const char* question, const char* askedBy = "Teacher") {
    return DetectionRecord{QUuid::createUuid(),
                           QDateTime::currentDateTimeUtc(),
                           QString::fromUtf8(askedBy),
                           std::nullopt,
                           1,
                           false,
                           QString::fromUtf8(question),
                           QStringLiteral("An answer."),
                           std::nullopt,
                           std::nullopt,
                           false,
                           true,
                           QString(),
                           std::nullopt};
}

// Looks for the copies that the store moved aside, hidden files included.
QStringList damagedCopies(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files | QDir::Hidden);
}

class ClassStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: root needs the path of temp, and store needs root. They
    // are destroyed in reverse, so the folder goes last. Neither level of root exists yet, so the
    // store has to make both.
    QTemporaryDir temp;
    QString root = temp.path() + QStringLiteral("/data/tembrel");
    ClassStore store{root};
};

} // namespace

TEST_F(ClassStoreTest, MakesPrivateFoldersAndStartsEmpty) {
    EXPECT_EQ(modeOf(root + "/classes"), 0700);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_TRUE(store.list().isEmpty());

    // An existing root keeps its mode.
    QDir().mkpath(temp.path() + "/open");
    // The mode is 0705, so access for others is set on purpose and would visibly disappear if the
    // store tightened the folder.
    QFile::setPermissions(temp.path() + "/open",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Only the classes folder that the store makes inside is private.
    ClassStore other(temp.path() + "/open");
    EXPECT_EQ(modeOf(temp.path() + "/open"), 0705);
    EXPECT_EQ(modeOf(temp.path() + "/open/classes"), 0700);

    // A plain file where the root should be leaves no place for the classes folder, so the
    // constructor throws.
    QFile blocker(temp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_THROW(ClassStore(temp.path() + "/file"), std::system_error);
}

TEST_F(ClassStoreTest, CreateCleansTheNameAndWritesPrivately) {
    const LectureClass untitled = store.create(QStringLiteral("   "));
    EXPECT_EQ(untitled.name, QStringLiteral("Untitled Class"));
    EXPECT_EQ(untitled.settings, ClassSettings());
    // Names are limited to 80 characters when a class is created, and a blank one is replaced.
    EXPECT_EQ(store.create(QString(100, 'n')).name, QString(80, 'n'));
    const QString folder = store.directory(untitled.id);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder + "/class.json"), 0600);
    EXPECT_EQ(store.get(untitled.id), untitled);
    // Keys are sorted, so createdAt comes first, and the spacing is that of ClassFileEncoder,
    // which ends without a line break.
    const QByteArray bytes = readAll(folder + "/class.json");
    EXPECT_TRUE(bytes.startsWith("{\n  \"createdAt\" : ")) << bytes.constData();
    EXPECT_FALSE(bytes.endsWith('\n'));
    EXPECT_TRUE(bytes.contains(untitled.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    // No temporary file stays behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"class.json"});
}

TEST_F(ClassStoreTest, ListSkipsDamagedAndStrayEntriesAndSortsByName) {
    const LectureClass b = store.create(QStringLiteral("b"));
    const LectureClass upper = store.create(QStringLiteral("A"));
    const LectureClass lower = store.create(QStringLiteral("a"));
    const QString classes = store.classesDir();
    // A folder without a class file, an empty file, a file cut short and a loose file must neither
    // throw nor hide the good classes.
    QDir().mkpath(classes + "/no-file");
    writeRaw(classes + "/empty/class.json", "");
    writeRaw(classes + "/damaged/class.json", "{\"id\": ");
    writeRaw(classes + "/stray.txt", "hello");

    const QList<LectureClass> listed = store.list();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[2], b);
    // The order between "A" and "a" is left open; both must come before "b".
    EXPECT_TRUE((listed[0] == upper && listed[1] == lower) ||
                (listed[0] == lower && listed[1] == upper));
}

TEST_F(ClassStoreTest, RenameAndDelete) {
    // Renaming an unknown id is quietly ignored and must not create a class.
    EXPECT_NO_THROW(store.rename(QUuid::createUuid(), QStringLiteral("Ghost")));
    EXPECT_TRUE(store.list().isEmpty());
    const LectureClass algebra = store.create(QStringLiteral("Algebra"));
    // Renaming cleans the name just as creating does, and leaves the creation time alone.
    store.rename(algebra.id, QStringLiteral(" \n "));
    EXPECT_EQ(store.get(algebra.id)->name, QStringLiteral("Untitled Class"));
    EXPECT_EQ(store.get(algebra.id)->createdAt, algebra.createdAt);

    store.deleteClass(algebra.id);
    EXPECT_FALSE(QFileInfo::exists(store.directory(algebra.id)));
    // Deleting a class that is already gone is no error.
    EXPECT_NO_THROW(store.deleteClass(algebra.id));
}

TEST_F(ClassStoreTest, WritesIntoAMissingFolder) {
    const LectureClass gone = store.create(QStringLiteral("Gone"));
    store.deleteClass(gone.id);
    // Saving a class or adding a detection needs the folder to exist, so a detection that comes in
    // late does not bring back a deleted class. Saving memory or voices makes the folder anew, as
    // the next steps show.
    EXPECT_THROW(store.save(gone), std::system_error);
    EXPECT_THROW(store.appendDetection(record("Why?"), gone.id), std::system_error);
    EXPECT_TRUE(damagedCopies(store.classesDir()).isEmpty());

    ClassMemory memory;
    memory.notes = QStringLiteral("notes");
    store.saveMemory(memory, gone.id);
    EXPECT_EQ(modeOf(store.directory(gone.id)), 0700);
    EXPECT_EQ(modeOf(store.memoryPath(gone.id)), 0600);
    EXPECT_EQ(store.loadMemory(gone.id), memory);
    EXPECT_FALSE(store.get(gone.id)); // a folder without class.json is no class

    // An id that was never created behaves the same: its voices can be saved, and its missing
    // memory reads as an empty one.
    const QUuid other = QUuid::createUuid();
    const VoiceProfile voice =
        VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Ada"), SpeakerRole::student, {3, 4},
                           2, QDateTime::currentDateTimeUtc());
    store.saveProfiles({voice}, other);
    EXPECT_EQ(modeOf(store.voicesPath(other)), 0600);
    EXPECT_EQ(store.loadProfiles(other), std::vector<VoiceProfile>{voice});
    EXPECT_EQ(store.loadMemory(other), ClassMemory());
}

// Folders planted in the store's place (a link, even to a folder of the user's own, or another
// user's folder) are refused: nothing is written there and their mode stays.
TEST_F(ClassStoreTest, APlantedFolderIsNeverWrittenThroughOrMadePrivate) {
    // The mode is set explicitly, since what mkpath gives depends on the umask. 0755 differs from
    // the store's 0700, so a change by the store would show.
    const auto open = [&](const QString& path) {
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    };
    // Hidden entries count as well, because the store's temporary files have names that begin with
    // a dot.
    const auto untouched = [](const QString& path) {
        EXPECT_EQ(modeOf(path), 0755) << path.toStdString();
        EXPECT_TRUE(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot))
            << path.toStdString();
    };

    // The classes folder.
    const QString elsewhere = open(temp.path() + "/elsewhere");
    ASSERT_TRUE(QDir().mkpath(temp.path() + "/linked"));
    ASSERT_TRUE(QFile::link(elsewhere, temp.path() + "/linked/classes"));
    // The classes folder is checked on construction, before any class is read or written.
    EXPECT_THROW(ClassStore(temp.path() + "/linked"), std::system_error);
    untouched(elsewhere);

    // A class's folder, for every write.
    const LectureClass lectureClass = store.create(QStringLiteral("Physics"));
    const QString folder = store.directory(lectureClass.id);
    // The class's real folder is removed so that a link can take its name. What the link leads to
    // belongs to the same user, so ownership alone would not give it away.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString target = open(temp.path() + "/class-elsewhere");
    ASSERT_TRUE(QFile::link(target, folder));
    std::vector<std::pair<QString, QString>> planted{{"a link to a folder of the user's", target}};
    // Without root this part is left out and only the link is tested.
    if (::geteuid() == 0) { // only root can hand a folder to another user
        const LectureClass theirs = store.create(QStringLiteral("Theirs"));
        const QString path = store.directory(theirs.id);
        ASSERT_TRUE(QDir(path).removeRecursively());
        open(path);
        // Root could write into this folder in spite of its owner, so a refusal must come from a
        // check by the store and not from the system's permissions.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        planted.emplace_back("another user's folder", path);
        EXPECT_THROW(store.save(theirs), std::system_error);
        EXPECT_THROW(store.saveMemory(ClassMemory(), theirs.id), std::system_error);
    }
    // Each of the four writes is tried, because each has to check the folder before it puts
    // anything there.
    EXPECT_THROW(store.save(lectureClass), std::system_error);
    EXPECT_THROW(store.saveMemory(ClassMemory(), lectureClass.id), std::system_error);
    EXPECT_THROW(store.saveProfiles({}, lectureClass.id), std::system_error);
    EXPECT_THROW(store.appendDetection(record("Why?"), lectureClass.id), std::system_error);
    for (const auto& [what, path] : planted) {
        SCOPED_TRACE(what.toStdString());
        untouched(path);
    }
    // Saved once more to read the message, which EXPECT_THROW does not give access to. It must
    // name the link as the cause.
    try {
        store.save(lectureClass);
        ADD_FAILURE() << "written through the link";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("is a symbolic link"), std::string::npos)
            << error.what();
    }
}

TEST_F(ClassStoreTest, SearchNewestFirstWithLimits) {
    const LectureClass lectureClass = store.create(QStringLiteral("Physics"));
    const DetectionRecord first = record("What is mass?", "Student 1");
    const DetectionRecord second = record("And energy?", "Ada Lovelace (?)");
    const DetectionRecord third = record("Is light a wave?");
    for (const DetectionRecord& r : {first, second, third})
        store.appendDetection(r, lectureClass.id);
    EXPECT_EQ(modeOf(store.detectionsPath(lectureClass.id)), 0600);
    // The file keeps the detections in the order they were added; only the search turns them
    // round.
    EXPECT_EQ(store.loadDetections(lectureClass.id), (QList{first, second, third}));

    EXPECT_EQ(store.searchDetections(QStringLiteral("  "), lectureClass.id, 15),
              (QList{third, second, first}));
    // The limit counts from the newest record, and a limit of 0 gives nothing. A blank query
    // matches every record.
    EXPECT_EQ(store.searchDetections(QString(), lectureClass.id, 2), (QList{third, second}));
    EXPECT_TRUE(store.searchDetections(QString(), lectureClass.id, 0).isEmpty());
    // The search ignores case and also looks at who asked.
    EXPECT_EQ(store.searchDetections(QStringLiteral("LOVELACE"), lectureClass.id, 50),
              QList{second});
    // The query is trimmed first and is found in the answer text that all three records share.
    EXPECT_EQ(store.searchDetections(QStringLiteral(" an answer "), lectureClass.id, 50).size(), 3);
    EXPECT_EQ(store.searchDetections(QStringLiteral("?"), lectureClass.id, 1), QList{third});
}

TEST_F(ClassStoreTest, UpdateRewritesOnlyAKnownRecord) {
    const LectureClass lectureClass = store.create(QStringLiteral("Physics"));
    const DetectionRecord question = record("What is mass?");
    store.appendDetection(question, lectureClass.id);
    const QString path = store.detectionsPath(lectureClass.id);
    const ino_t before = inodeOf(path);
    // No record has this id, so the file is not replaced and keeps its inode.
    store.updateDetection(QUuid::createUuid(), lectureClass.id,
                          [](DetectionRecord& r) { r.dismissed = true; });
    EXPECT_EQ(inodeOf(path), before);

    // The function changes the record in place, and the store then writes the list again. Fields
    // it leaves alone, such as the question, must come back as they were.
    store.updateDetection(question.id, lectureClass.id, [](DetectionRecord& r) {
        r.dismissed = true;
        r.askedBy = QStringLiteral("Teacher");
        r.askedByRole = SpeakerRole::teacher;
    });
    const DetectionRecord updated = store.loadDetections(lectureClass.id).at(0);
    EXPECT_TRUE(updated.dismissed);
    EXPECT_EQ(updated.askedByRole, SpeakerRole::teacher);
    EXPECT_EQ(updated.question, question.question);
}

TEST_F(ClassStoreTest, ANonFiniteLatencyIsRefused) {
    const LectureClass lectureClass = store.create(QStringLiteral("Physics"));
    store.appendDetection(record("First?"), lectureClass.id);
    // Encoding has to fail before the file is touched, so the first record is still there byte for
    // byte.
    const QByteArray before = readAll(store.detectionsPath(lectureClass.id));
    DetectionRecord broken = record("Second?");
    broken.latencyToAnswer = NAN;
    EXPECT_THROW(store.appendDetection(broken, lectureClass.id), std::invalid_argument);
    EXPECT_EQ(readAll(store.detectionsPath(lectureClass.id)), before);
}

TEST_F(ClassStoreTest, ADamagedFileIsMovedAsideBeforeItIsReplaced) {
    const LectureClass lectureClass = store.create(QStringLiteral("Physics"));
    const QString folder = store.directory(lectureClass.id);
    // One record whose role no reader knows makes the whole list unreadable.
    const QByteArray damaged = "[{\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\", "
                               "\"askedByRole\": \"guest\"}]";
    writeRaw(store.detectionsPath(lectureClass.id), damaged);
    // Reading does not throw on an unreadable list and does not move it either. It counts as empty
    // until the next write.
    EXPECT_TRUE(store.loadDetections(lectureClass.id).isEmpty());
    EXPECT_TRUE(store.searchDetections(QString(), lectureClass.id, 10).isEmpty());

    const DetectionRecord question = record("What is mass?");
    // The append starts a new list holding only this record, and the old bytes go whole to a copy
    // whose name ends in Z.
    store.appendDetection(question, lectureClass.id);
    EXPECT_EQ(store.loadDetections(lectureClass.id), QList{question});
    const QStringList aside = damagedCopies(folder);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside[0].startsWith(QStringLiteral("detections.json.damaged-")));
    EXPECT_TRUE(aside[0].endsWith(QLatin1Char('Z')));
    EXPECT_EQ(readAll(folder + "/" + aside[0]), damaged);
    // The damaged file was written with the umask's mode, so the copy must have been made private
    // when it was moved aside.
    EXPECT_EQ(modeOf(folder + "/" + aside[0]), 0600);

    // A readable file is simply replaced.
    store.appendDetection(record("And energy?"), lectureClass.id);
    EXPECT_EQ(damagedCopies(folder).size(), 1);

    // The same for voices, memory and the class file itself.
    writeRaw(store.voicesPath(lectureClass.id), "[{\"name\": \"half a voice\"");
    // Valid JSON of the wrong shape counts as damaged too: here a string where an object belongs,
    // and below a class file without its required keys.
    writeRaw(store.memoryPath(lectureClass.id), "\"not an object\"");
    store.saveProfiles({}, lectureClass.id);
    store.saveMemory(ClassMemory(), lectureClass.id);
    writeRaw(folder + "/class.json", "{}");
    EXPECT_FALSE(store.get(lectureClass.id));
    store.save(lectureClass);
    EXPECT_EQ(store.get(lectureClass.id), lectureClass);
    // One copy each for detections, voices, memory and the class file.
    EXPECT_EQ(damagedCopies(folder).size(), 4);
}

TEST_F(ClassStoreTest, DeleteAllVoiceData) {
    const LectureClass a = store.create(QStringLiteral("A"));
    const LectureClass b = store.create(QStringLiteral("B"));
    const VoiceProfile voice =
        VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Ada"), SpeakerRole::student, {1, 0},
                           2, QDateTime::currentDateTimeUtc());
    store.saveProfiles({voice}, a.id);
    store.saveProfiles({voice, voice}, b.id);
    // A loose file among the class folders must not stop the deletion.
    writeRaw(store.classesDir() + "/stray.txt", "x");
    // Copies of voices too: one moved aside as damaged, one a write left behind when cut short.
    writeRaw(store.voicesPath(b.id), "[{\"name\": \"half a voice\"");
    // Saving over the unreadable file moves it aside, which leaves the first of the two extra
    // copies.
    store.saveProfiles({voice}, b.id);
    const QString folder = store.directory(b.id);
    ASSERT_EQ(damagedCopies(folder).size(), 1);
    // A dot, the file's name, a dash and an id: the form of name under which an unfinished write
    // remains.
    writeRaw(folder + "/.voices.json-0F8FAD5B-D9CB-469F-A165-70867728950E", "[]");
    store.saveMemory(ClassMemory(), b.id);
    store.deleteAllVoiceData();
    EXPECT_FALSE(QFileInfo::exists(store.voicesPath(a.id)));
    EXPECT_FALSE(QFileInfo::exists(store.voicesPath(b.id)));
    // Everything that can hold a voice is gone, hidden files included, while the class and its
    // memory stay.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"class.json", "memory.json"}));
    EXPECT_TRUE(store.get(a.id));
    EXPECT_NO_THROW(store.deleteAllVoiceData());
}

// Voiceprints are deleted in the store only: a class folder planted as a link, or a classes folder
// swapped for one, leads elsewhere, and nothing there is removed. The rest still goes, and the
// call says which folder it did not use.
TEST_F(ClassStoreTest, DeleteAllVoiceDataRemovesNothingThroughALink) {
    const LectureClass lectureClass = store.create(QStringLiteral("A"));
    // An empty list still writes a voices file, so there is something to delete in the real class.
    store.saveProfiles({}, lectureClass.id);
    const QString elsewhere = temp.path() + "/elsewhere";
    // Both names are ones the deletion looks for, so these files survive only if the link is not
    // followed.
    const QStringList outside{elsewhere + "/voices.json",
                              elsewhere + "/voices.json.damaged-20260101T000000.000Z"};
    for (const QString& path : outside)
        writeRaw(path, "[]");
    // The link's name is a valid id, so it passes for a class folder by name.
    const QString link = store.classesDir() + "/0F8FAD5B-D9CB-469F-A165-70867728950E";
    ASSERT_TRUE(QFile::link(elsewhere, link));
    try {
        store.deleteAllVoiceData();
        ADD_FAILURE() << "a class folder that is a link went unmentioned";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("is a symbolic link"), std::string::npos)
            << error.what();
    }
    // The error comes only after the other folders are dealt with, so the real class has lost its
    // voices although the call threw.
    EXPECT_FALSE(QFileInfo::exists(store.voicesPath(lectureClass.id)));
    for (const QString& path : outside)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    // This removes the link itself and not the folder it leads to.
    ASSERT_TRUE(QFile::remove(link));
    const QString moved = temp.path() + "/moved-classes";
    ASSERT_TRUE(QDir().rename(store.classesDir(), moved));
    // Now the classes folder is the link, and the real classes lie behind it.
    ASSERT_TRUE(QFile::link(moved, store.classesDir()));
    const QString kept =
        moved + "/" + QFileInfo(store.directory(lectureClass.id)).fileName() + "/voices.json";
    // The first call deleted this file, so it is written again to have something that could be
    // lost.
    writeRaw(kept, "[]");
    EXPECT_THROW(store.deleteAllVoiceData(), std::system_error);
    EXPECT_TRUE(QFileInfo::exists(kept));
}

// Reads never go through a link either: a class folder or a class file planted as one reads as
// missing (the class is not listed), and the next write replaces a planted file with a file of
// the store's own, leaving what it led to as it was. A FIFO in a file's place is replaced too.
TEST_F(ClassStoreTest, ReadsNeverGoThroughALink) {
    const LectureClass physics = store.create(QStringLiteral("Physics"));
    ClassMemory memory;
    memory.notes = QStringLiteral("Bring a calculator.");
    store.saveMemory(memory, physics.id);
    const QString folder = store.directory(physics.id);
    const QString elsewhere = temp.path() + "/elsewhere";
    // The real folder is moved and linked back under its old name. All its files are intact behind
    // the link, so a store that followed it would find the class and its notes.
    ASSERT_TRUE(QDir().rename(folder, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_EQ(store.loadMemory(physics.id), ClassMemory());

    // The link goes and the real folder returns, so that the next steps can plant a single file.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(elsewhere, folder));
    const QString classFile = folder + "/class.json";
    const QString planted = temp.path() + "/planted-class.json";
    ASSERT_TRUE(QFile::rename(classFile, planted));
    const QByteArray plantedBytes = readAll(planted);
    ASSERT_TRUE(QFile::link(planted, classFile));
    EXPECT_FALSE(store.get(physics.id));
    EXPECT_TRUE(store.list().isEmpty());
    // The save must replace the link itself. Writing through it would change the planted file,
    // whose bytes are compared below.
    store.save(physics);
    EXPECT_FALSE(QFileInfo(classFile).isSymLink());
    EXPECT_EQ(store.get(physics.id), physics);
    EXPECT_EQ(readAll(planted), plantedBytes);

    ASSERT_TRUE(QFile::remove(store.memoryPath(physics.id)));
    // Opening a FIFO for reading normally blocks until something writes to it, so a store that
    // simply opened the file would hang in the load below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(store.memoryPath(physics.id)).constData(), 0600), 0);
    EXPECT_EQ(store.loadMemory(physics.id), ClassMemory());
    store.saveMemory(memory, physics.id);
    EXPECT_EQ(store.loadMemory(physics.id), memory);
    // Links and FIFOs are replaced without a copy, since only damaged content is moved aside.
    EXPECT_TRUE(damagedCopies(folder).isEmpty());
}

// NFS refuses renameat2's RENAME_NOREPLACE and some file systems refuse hard links: a damaged
// file is still moved aside, under a name of its own, and saves go on working.
TEST_F(ClassStoreTest, MoveAsideWorksWhereTheFileSystemRefusesItsCalls) {
    const auto refuse = [](int error) {
        return [error](const char*, const char*) {
            errno = error;
            return -1;
        };
    };
    const ClassStore::MoveCalls system = ClassStore::systemMoveCalls();
    // The first case leaves hard links as a way to take a new name without overwriting; the second
    // refuses both calls, so the store must manage without either.
    const struct {
        const char* name;
        ClassStore::MoveCalls calls;
    } cases[] = {
        {"no RENAME_NOREPLACE", {refuse(EINVAL), system.link}},
        {"no hard links either", {refuse(EINVAL), refuse(EPERM)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ClassStore nfs(folder.path(), c.calls);
        const LectureClass lectureClass = nfs.create(QStringLiteral("Physics"));
        const QString voices = nfs.voicesPath(lectureClass.id);
        // Two damaged files follow one another closely, so their copies must get different names
        // or the second would overwrite the first. "{}" is valid JSON but not the array that
        // voices need.
        for (const QByteArray& damaged : {QByteArray("[{"), QByteArray("{}")}) {
            writeRaw(voices, damaged);
            EXPECT_NO_THROW(nfs.saveProfiles({}, lectureClass.id));
            EXPECT_EQ(readAll(voices), "[]");
        }
        const QStringList aside = damagedCopies(nfs.directory(lectureClass.id));
        ASSERT_EQ(aside.size(), 2);
        QList<QByteArray> kept;
        for (const QString& name : aside) {
            kept.append(readAll(nfs.directory(lectureClass.id) + "/" + name));
            EXPECT_EQ(modeOf(nfs.directory(lectureClass.id) + "/" + name), 0600);
        }
        // Sorted by content, so that the check does not depend on the order of the copies' names.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (QList<QByteArray>{"[{", "{}"}));
    }
}
