#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quorb::test {

// Points HOME and the XDG folders at a fresh temporary folder for the whole test run, so no
// test touches the real home. Called by the test mains before the application object exists.
class TestHome {
public:
    static void install();
    static QString path();
    // Where tests that sign in keep the session's token: inside the temporary home.
    static QString tokenFile() { return path() + QStringLiteral("/data/quorb/session"); }
    // Empties the temporary home between tests that need a clean slate.
    static void reset();
    // Empties it before every test, as a process of the test's own would start: a test run
    // whole never sees what an earlier one left there. Called by the test mains.
    static void resetBeforeEachTest();
};

} // namespace quorb::test
