// Loading Lecture's engine module: the build's own, and files that are no engine.
#include "LectureEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

TEST(LectureEngineTest, TheBuildsModuleLoadsAndWorks) {
    QString why;
    const quorb::lecture::LectureEngine* engine = quorb::lecture::LectureEngine::shared(&why);
    ASSERT_NE(engine, nullptr) << why.toStdString();
    EXPECT_EQ(&quorb::lecture::LectureEngine::required(), engine);
    // A second of silence: 100 frames of cepstra and of pitch, none of them voiced.
    const std::vector<float> silence(16'000, 0.0f);
    EXPECT_GE(engine->makeFrontEnd()->process(silence).size(), 98u);
    const auto pitch = engine->makePitchTracker()->process(silence);
    EXPECT_GE(pitch.size(), 97u);
    EXPECT_TRUE(std::all_of(pitch.begin(), pitch.end(), [](float p) { return p == 0.0f; }));
}

TEST(LectureEngineTest, FilesThatAreNoEngineAreRefusedWithAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("libquorb-lecture-engine.so"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    file.close();
    // A real library without the entry point: the C library's sample-rate converter, which the
    // application links anyway.
    QString otherLibrary;
    for (const QString& folder :
         {QStringLiteral("/usr/lib/x86_64-linux-gnu"), QStringLiteral("/lib/x86_64-linux-gnu"),
          QStringLiteral("/usr/lib")}) {
        const QStringList found =
            QDir(folder).entryList({QStringLiteral("libsamplerate.so.*")}, QDir::Files);
        if (!found.isEmpty()) {
            otherLibrary = QDir(folder).filePath(found.first());
            break;
        }
    }
    ASSERT_FALSE(otherLibrary.isEmpty());

    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.so")), "could not be loaded"},
        {text, "could not be loaded"},
        {otherLibrary, "of another version"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(quorb::lecture::LectureEngine::load(c.path, &why), nullptr)
            << c.path.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
    }
}
