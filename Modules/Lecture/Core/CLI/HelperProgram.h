#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorb::lecture {

// Small programs of ours that Lecture starts: they sit in the libexec folder beside the
// executable's folder (<prefix>/libexec beside <prefix>/bin), which the build tree mirrors.
namespace HelperProgram {

// Holds the process tree of every child Lecture starts (CLI/Supervisor).
inline constexpr auto supervisor = "quorb-supervise";
// Reads the text of a PDF file (Engine/PdfReader).
inline constexpr auto pdfReader = "quorb-pdf-text";

// The folders looked in, in order: the one beside the executable's, then, for a program run
// from the build tree that named it (Paths::setBuildTree), the build tree's. Nowhere else.
QStringList folders();
// The full path of the first executable file named `name` in those folders.
std::optional<QString> find(const QString& name);

} // namespace HelperProgram

} // namespace quorb::lecture
