#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// What the benchmarks of screens share: their sizes from the command line and the process's
// memory as the kernel counts it.
namespace quorb::bench {

// A field of /proc/self/status ("VmRSS:" now, "VmHWM:" the peak) in MiB; -1 when unreadable.
inline double rssMb(const char* field = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

// The sizes given as arguments, else `defaults`.
inline QList<int> sizesFromArguments(int argc, char** argv, QList<int> defaults) {
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    return sizes.isEmpty() ? defaults : sizes;
}

// One ordinary agent reply of about 1 KB: every block kind Desk draws, numbered by `i`.
inline QString ordinaryMarkdownReply(int i) {
    return QStringLiteral(
               "## Section %1\n"
               "The change touches **three files** and keeps `DeskModel::send` as it was; see "
               "[the notes](https://a.example/notes/%1) and *the review*.\n"
               "A second line with ~~old~~ text, an escaped \\* star and some `inline code`.\n"
               "\n"
               "- first point with **bold**\n"
               "- second point\n"
               "  continued on the next line\n"
               "  1. nested step\n"
               "  2. another with [a link](https://a.example/%1)\n"
               "> A quoted line\n"
               "> and its second line with _emphasis_.\n"
               "\n"
               "```cpp\n"
               "int main() {\n"
               "    // say hello\n"
               "    return run(\"%1\");\n"
               "}\n"
               "```\n"
               "| Name | Kind | Notes |\n"
               "|---|:-:|---|\n"
               "| `md` | parser | fast **enough** |\n"
               "| hl | highlighter | one pass |\n"
               "---\n"
               "Closing paragraph for part %1 with a final *word*.\n\n")
        .arg(i);
}

} // namespace quorb::bench
