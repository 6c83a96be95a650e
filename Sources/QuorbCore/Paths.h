#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorb {

// Where the application keeps its files on this desktop. Read from the environment on every
// call, so tests that point HOME and XDG_* at a temporary folder never touch the real home.
namespace Paths {

inline constexpr auto productFolder = "quorb";
// The application's identifier: its desktop file name, D-Bus name and keychain service.
inline constexpr auto bundleIdentifier = "app.quorb.Quorb";

QString applicationSupport(); // ~/.local/share
QString caches();             // ~/.cache/quorb
QString config();             // ~/.config/quorb
QString documents();
QString logs(const QString& name); // $XDG_STATE_HOME/<name>, else ~/.local/state/<name>

// Creates the missing folders of `path`, each of mode 0700 from the start; folders that exist are
// left as they are. Failures show when the folder is used.
void makeFolders(const QString& path);

// Makes `path` a private folder for the user's secrets: creates it when missing (see
// `makeFolders`), then accepts only a real folder of the user's own, never a link or what one
// leads to, and narrows it to mode 0700 through its descriptor. Nothing when it is one; otherwise
// why not ("<path> is a symbolic link", ...), with errno set.
std::optional<QString> makePrivateFolder(const QString& path);
// As `makePrivateFolder`, keeping the folder open: its descriptor (close-on-exec), or -1 with
// `why` and errno set.
int openPrivateFolder(const QString& path, QString& why);

// Why the files in `path` are not the user's alone to read and write: it is a link, not a folder,
// or another user's. Nothing when it is a folder of the user's own, or nothing is there. Makes
// and changes nothing.
std::optional<QString> folderProblem(const QString& path);

// As `makePrivateFolder`, for folders whose content is no secret (caches): a link at `path` is
// used unchanged when it leads to a folder of the user's own. False when the folder cannot be
// made or is not the user's.
bool ensurePrivateFolder(const QString& path);

// The application reads its fonts, loads its Lecture engine and starts its helper programs only
// from its own folder (<prefix>/share/quorb, <prefix>/lib/quorb, <prefix>/libexec beside
// <prefix>/bin), which the build tree mirrors for the programs in it that sit where an installed
// one would. Programs run from elsewhere in the build tree (the test executables) name its
// folders here before anything looks for them; the application never does, so an installed copy
// never reaches outside its own folder.
struct BuildTree {
    QString data;      // the build tree's share/quorb
    QString libraries; // the build tree's lib/quorb
    QString helpers;   // the build tree's libexec
};
void setBuildTree(BuildTree folders);
// Empty folders unless set.
const BuildTree& buildTree();

// The folders a helper program is looked for in, in order: the one beside the executable's, then
// the build tree's (when named). Nowhere else.
QStringList helperFolders();
// The full path of the first executable file named `name` in those folders.
std::optional<QString> helperProgram(const QString& name);

} // namespace Paths

} // namespace quorb
