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

} // namespace quorb::bench
