#pragma once

#include <QString>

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

// Creates `path` (and its parents) and narrows it to mode 0700, through a descriptor that never
// follows a link. A link at `path` is used unchanged when it leads to a folder of the user's own.
// False when the folder cannot be made or is not the user's.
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

} // namespace Paths

} // namespace quorb
