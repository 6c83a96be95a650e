#pragma once

// Runs our stand-in for the AI tools (tests/fixtures/LectureToolFixture.cpp), or a shell script
// of the test's around it, and checks that no process it became is still running when a test
// ends.

#include "AsyncTest.h"
#include "CLI/CLIEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace quorb::lecture::fixture {

inline QString toolFixturePath() {
    return QStringLiteral(QUORB_LECTURE_TOOL_FIXTURE);
}

class ToolProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override {
        // Group stops may still be under way: give them their grace and a little more.
        const bool gone = quorb::test::spinUntil([this] { return runningPids().isEmpty(); },
                                                 std::chrono::seconds(5));
        EXPECT_TRUE(gone) << "left running: " << runningPids().join(u' ').toStdString();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }

    // A complete child environment that drives the fixture.
    EnvironmentMap fixtureEnv(const EnvironmentMap& settings) const {
        EnvironmentMap env = settings;
        env.insert(QStringLiteral("FIXTURE_PIDS"), path(QStringLiteral("pids")));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        return env;
    }

    // The environment of a host process of ours that starts the fixture: its settings as
    // `fixtureEnv` gives them, and the sanitizers' options and HOME of this one.
    QProcessEnvironment hostEnv(const EnvironmentMap& settings) const {
        QProcessEnvironment env;
        const EnvironmentMap vars = fixtureEnv(settings);
        for (auto it = vars.cbegin(); it != vars.cend(); ++it)
            env.insert(it.key(), it.value());
        for (const char* kept : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "HOME"})
            env.insert(QString::fromLatin1(kept), qEnvironmentVariable(kept));
        return env;
    }

    QStringList recordedPids() const {
        QFile file(path(QStringLiteral("pids")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A shell script in the test's folder that runs the fixture as its child (no exec), as a
    // user's wrapper around a tool may; it records its own pid too.
    QString wrapper(const QString& name = QStringLiteral("wrapper")) const {
        const QString script = path(name);
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho $$ >> \"$FIXTURE_PIDS\"\n\"" + toolFixturePath().toUtf8() +
                   "\" \"$@\"\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return script;
    }

    // Recorded pids that are still a live (not zombie) fixture process or script of this test.
    QStringList runningPids() const {
        QStringList running;
        for (const QString& pid : recordedPids()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray fields = stat.readAll();
            const qsizetype close = fields.lastIndexOf(')');
            const bool zombie = close >= 0 && fields.mid(close + 2, 1) == "Z";
            const QByteArray command = cmdline.readAll();
            const bool ours = command.startsWith(toolFixturePath().toUtf8()) ||
                              command.contains(dir().toUtf8() + '/');
            if (ours && !zombie)
                running << pid;
        }
        return running;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace quorb::lecture::fixture
