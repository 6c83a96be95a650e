/*
 * Checks the lecture settings against the JSON file that holds them: defaults, values of the wrong
 * type, trimming, tool lookup and the engine's working folder. The fixture resets the test home
 * before each test, which the test of the defaults relies on. Values go in either through
 * writeStore, which replaces the file from outside, or through the setters. They are checked
 * through the accessors or through readStore, which parses the file itself and so shows what was
 * really saved.
 */
#include "AppSettings.h"

#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestHome::reset(); }

    // What another program left in the store's file.
    static void writeStore(const QJsonObject& object) {
        const QString path = AppSettings::lectureDefaults()->fileName();
        QFile file(path);
        // ASSERT_TRUE returns from this function alone, which is why the function gives void:
        // after a failed open the test is marked failed, but its caller still runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
        // A new modification time each write, as another program's would be: the store sees a
        // file of the same size and time as unchanged.
        file.flush();
        // The count runs on through all tests of the process: the first write is stamped 1 s ahead
        // of now, the second 2 s, so two writes in the same instant still differ. The flush comes
        // first because bytes written out later would set the time anew.
        static int writes = 0;
        file.setFileTime(QDateTime::currentDateTime().addSecs(++writes),
                         QFileDevice::FileModificationTime);
    }

    static QJsonObject readStore() {
        QFile file(AppSettings::lectureDefaults()->fileName());
        // A file that cannot be opened, like one that is not a JSON object, reads as an empty
        // object: the caller sees missing keys, not an error.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace

TEST_F(AppSettingsTest, AnEmptyStoreGivesEveryDefault) {
    EXPECT_EQ(AppSettings::engine(), AnswerEngine::claudeCLI);
    EXPECT_EQ(AppSettings::model(AnswerEngine::claudeCLI), QStringLiteral("haiku"));
    // Codex has no default model, unlike Claude. An empty and a null QString compare equal, so
    // this does not fix which of the two is returned.
    EXPECT_EQ(AppSettings::model(AnswerEngine::codexCLI), QString());
    EXPECT_EQ(AppSettings::summaryModel(), QStringLiteral("sonnet"));
    EXPECT_EQ(AppSettings::cliPathOverride(AnswerEngine::claudeCLI), QString());
    EXPECT_EQ(AppSettings::cliPathOverride(AnswerEngine::codexCLI), QString());
    EXPECT_TRUE(AppSettings::speakerDetection());
    EXPECT_TRUE(AppSettings::haptics());
    EXPECT_TRUE(AppSettings::useBrandFont());
    EXPECT_FALSE(AppSettings::lectureDefaults()->contains(AppSettings::Keys::currentClassID));
    // The store is the Lecture identifier's, beside the standard one.
    EXPECT_TRUE(AppSettings::lectureDefaults()->fileName().endsWith(
        QStringLiteral("/quorb/app.quorb.Tembrel.json")));
}

TEST_F(AppSettingsTest, StoredKindsAreToldApart) {
    // The engine's name must match exactly: other case, a leading space or a number all give the
    // default, Claude.
    const struct {
        QJsonValue engine;
        AnswerEngine expected;
    } engines[] = {
        {QStringLiteral("codex"), AnswerEngine::codexCLI},
        {QStringLiteral("Codex"), AnswerEngine::claudeCLI},
        {QStringLiteral(" codex"), AnswerEngine::claudeCLI},
        {QStringLiteral("claude"), AnswerEngine::claudeCLI},
        {1, AnswerEngine::claudeCLI},
    };
    for (const auto& c : engines) {
        writeStore({{AppSettings::Keys::engine, c.engine}});
        EXPECT_EQ(AppSettings::engine(), c.expected)
            << c.engine.toVariant().toString().toStdString();
    }

    // Only a JSON false switches these off. The texts "false" and "NO" and the number 0 are not
    // booleans, so the default, on, stays.
    const struct {
        QJsonValue stored;
        bool expected;
    } switches[] = {
        {false, false}, {true, true}, {QStringLiteral("false"), true}, {QStringLiteral("NO"), true},
        {0, true},
    };
    for (const auto& c : switches) {
        writeStore({{AppSettings::Keys::speakerDetection, c.stored},
                    {AppSettings::Keys::haptics, c.stored},
                    {AppSettings::Keys::useBrandFont, c.stored}});
        EXPECT_EQ(AppSettings::speakerDetection(), c.expected);
        EXPECT_EQ(AppSettings::haptics(), c.expected);
        EXPECT_EQ(AppSettings::useBrandFont(), c.expected);
    }
}

TEST_F(AppSettingsTest, ModelsAreTrimmedAndBlanksRemoveTheirKeys) {
    // Reading trims models too: the first value is nothing but white space, so it counts as unset
    // and gives haiku.
    writeStore({{QStringLiteral("model.claude"), QStringLiteral(" \n\t ")},
                {QStringLiteral("model.codex"), QStringLiteral("  gpt-5 \n")},
                {QStringLiteral("cliPath.claude"), QStringLiteral("  /opt/claude  ")}});
    EXPECT_EQ(AppSettings::model(AnswerEngine::claudeCLI), QStringLiteral("haiku"));
    EXPECT_EQ(AppSettings::model(AnswerEngine::codexCLI), QStringLiteral("gpt-5"));
    // Tool paths are returned as stored; the resolver trims them.
    EXPECT_EQ(AppSettings::cliPathOverride(AnswerEngine::claudeCLI),
              QStringLiteral("  /opt/claude  "));

    // The setters trim before they store, paths included, and a blank value removes its key.
    // Codex's model and Claude's path are in the file from the write above, so their absence below
    // shows a removal.
    AppSettings::setSummaryModel(QStringLiteral("  sonnet\n"));
    AppSettings::setModel(QStringLiteral("opus "), AnswerEngine::claudeCLI);
    AppSettings::setModel(QStringLiteral(" \n"), AnswerEngine::codexCLI);
    AppSettings::setCLIPathOverride(QStringLiteral("\t"), AnswerEngine::claudeCLI);
    AppSettings::setCLIPathOverride(QStringLiteral(" /x/codex "), AnswerEngine::codexCLI);
    // Read from the file because model() trims as well and would hide a value stored with its
    // spaces.
    const QJsonObject stored = readStore();
    EXPECT_EQ(stored.value(QStringLiteral("summaryModel")), QStringLiteral("sonnet"));
    EXPECT_EQ(stored.value(QStringLiteral("model.claude")), QStringLiteral("opus"));
    EXPECT_FALSE(stored.contains(QStringLiteral("model.codex")));
    EXPECT_FALSE(stored.contains(QStringLiteral("cliPath.claude")));
    EXPECT_EQ(stored.value(QStringLiteral("cliPath.codex")), QStringLiteral("/x/codex"));
    EXPECT_EQ(AppSettings::model(AnswerEngine::codexCLI), QString());

    // The default equals the model saved before, sonnet, so only the look into the file shows that
    // the key is gone.
    AppSettings::setSummaryModel(QString());
    EXPECT_FALSE(readStore().contains(QStringLiteral("summaryModel")));
    EXPECT_EQ(AppSettings::summaryModel(), QStringLiteral("sonnet"));
}

TEST_F(AppSettingsTest, ResolvedToolFollowsTheSavedPathOnEveryCall) {
    const QString tool = test::TestHome::path() + QStringLiteral("/tools/my-codex");
    QDir().mkpath(QFileInfo(tool).path());
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The leading spaces are dropped on the way, so the tool's bare path is expected back.
    AppSettings::setCLIPathOverride(QStringLiteral("  ") + tool, AnswerEngine::codexCLI);
    EXPECT_EQ(AppSettings::resolvedCLI(AnswerEngine::codexCLI), tool);
    // Installed meanwhile in a usual folder: found at the next call.
    AppSettings::setCLIPathOverride(QString(), AnswerEngine::codexCLI);
    // With the override cleared, the tool can only come from a usual folder. A result remembered
    // from the first call would still be my-codex and fail here.
    const QString usual = test::TestHome::path() + QStringLiteral("/.local/bin/codex");
    QDir().mkpath(QFileInfo(usual).path());
    ASSERT_TRUE(QFile::copy(tool, usual));
    EXPECT_EQ(AppSettings::resolvedCLI(AnswerEngine::codexCLI), usual);
}

TEST_F(AppSettingsTest, WorkingFolderIsThePrivateEngineFolder) {
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = AppSettings::cliWorkingDirectory();
    EXPECT_EQ(folder, runtime.path() + QStringLiteral("/quorb/tembrel-engine"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mode also holds the file type (040700 for such a folder), so the mask keeps just the
    // permission bits. 0700 lets in the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // An existing folder keeps its permissions.
    ::chmod(QFile::encodeName(folder).constData(), 0750);
    AppSettings::cliWorkingDirectory();
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    qputenv("XDG_RUNTIME_DIR", saved);
}
