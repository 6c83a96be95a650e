#pragma once

// Where a fuzz target writes its files: a folder of its own, removed when the target exits.
// scripts/fuzz names a folder of the run's (QUORB_FUZZ_SCRATCH) and removes it afterwards, so not
// even a target that crashed or was stopped leaves anything behind; run by hand, a target uses
// tmpfs where there is one (the class store syncs every write to disk).

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace quorb::fuzz {

inline QString scratch() {
    static const QTemporaryDir dir([] {
        QString base = qEnvironmentVariable("QUORB_FUZZ_SCRATCH");
        if (base.isEmpty())
            base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                             : QDir::tempPath();
        return base + QStringLiteral("/quorb-fuzz-XXXXXX");
    }());
    return dir.path();
}

} // namespace quorb::fuzz
