#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace quorb {

// File operations every store of the user's data shares. Safe on any thread.
namespace Files {

// Replaces the file at `path` with `bytes`, atomically and privately:
// - the new file is created with mode 0600 (never widened then narrowed) beside the target,
//   written, synced to disk, and only then renamed over the target, so a reader sees the old
//   file or the whole new one;
// - where the file system allows, the new file has no name until just before the rename, so a
//   writer killed on the way leaves nothing behind; elsewhere a temporary ".<name>-<random>"
//   file is removed on every failure the writer survives.
// The folder must exist (see `Paths::ensurePrivateFolder`). `beforeReplace`, when given, runs
// after the data is synced and before the rename; tests stop a writer there. Returns false when
// anything failed, and then the old file is untouched.
bool writeAtomically(const QString& path, const QByteArray& bytes,
                     const std::function<void()>& beforeReplace = {});

// Deletes every entry of `folder` whose name begins with `prefix` and that is not a folder; a
// link is removed, never what it points to. An empty prefix, a missing folder and failed
// deletions are ignored.
void removeWithPrefix(const QString& folder, const QString& prefix);

// Creates `path` as a new file of mode 0600 holding `contents`, refusing anything already there
// (a link included, which is never followed). Returns the descriptor, open for appending, or -1
// with errno set: EEXIST when the name is taken.
int createExclusive(const QString& path, const QByteArray& contents);

// Opens the regular file at `path` for appending without following a link, first creating it
// (mode 0600) when it is missing and `create` is true; -1 with errno set when it is missing (and
// not created), a link, or not a regular file. A FIFO at `path` never holds the caller.
int openForAppend(const QString& path, bool create = false);

// What `readRegular` found at a path.
struct Contents {
    enum class Status {
        read,     // `bytes` holds the whole file
        missing,  // nothing is there
        notAFile, // a link (never followed), a folder, a FIFO, a socket or a device
        failed    // a file that could not be read whole, or holds more than the limit
    };
    Status status = Status::missing;
    QByteArray bytes;
};

// Reads the regular file at `path` whole when it holds at most `limit` bytes. A link at `path` is
// never followed, and nothing that could block the caller (a FIFO, a device) is read.
Contents readRegular(const QString& path, qint64 limit);

// Writes all of `bytes` to `fd`, retrying after interruptions. False when a write failed.
bool writeAll(int fd, const QByteArray& bytes);

// The two calls moving a file aside makes that some file systems refuse (NFS refuses renameat2's
// RENAME_NOREPLACE; some refuse hard links): each returns 0, or -1 with errno set.
struct MoveCalls {
    std::function<int(const char* from, const char* to)> renameNoReplace;
    std::function<int(const char* from, const char* to)> link;
};
MoveCalls systemMoveCalls();

// Keeps a file that could not be read under "<name>.damaged-<UTC time>" in the same folder,
// mode 0600, so that the write that replaces it cannot lose its bytes. Never replaces an
// existing file, also where the file system refuses one of `calls`. A link (settings kept
// elsewhere) stays where it is, with its target untouched: the aside file is a copy of the bytes
// it leads to. Anything but a file or a link to one (a folder) is left alone. `at` is the time
// the name carries, now when invalid; two moves in its millisecond take the next names. Returns
// the new path; empty (with errno set) when nothing was kept.
QString moveAside(const QString& path, const MoveCalls& calls = systemMoveCalls(),
                  const QDateTime& at = {});

// Sets the file at `path` to mode 0600 unless it is a link, which is never followed. False
// (with errno set) when it could not be done.
bool makePrivate(const QString& path);

} // namespace Files

} // namespace quorb
