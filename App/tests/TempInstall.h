#pragma once

#include "Install.h"

#include <QDir>

#include <functional>
#include <memory>

namespace quorb::test {

// The install state of an application under test: its bundle and the Applications folder are
// the temporary folder, so it offers no move and touches nothing of the machine's.
inline std::unique_ptr<Install> tempInstall(std::function<void()> terminate) {
    Install::Options options;
    options.bundle = QDir::tempPath();
    options.applications = QDir::tempPath();
    options.terminate = std::move(terminate);
    return std::make_unique<Install>(std::move(options));
}

} // namespace quorb::test
