#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace quorb::lecture {

// The files of a PocketSphinx model folder: an acoustic model, a language model and a
// pronunciation dictionary.
struct SpeechModel {
    // The US English model as Debian installs it.
    static QString defaultDirectory() {
        return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    }
    static QString acousticDirectory(const QString& dir) {
        return QDir(dir).filePath(QStringLiteral("en-us"));
    }
    static QString languageModel(const QString& dir) {
        return QDir(dir).filePath(QStringLiteral("en-us.lm.bin"));
    }
    static QString dictionary(const QString& dir) {
        return QDir(dir).filePath(QStringLiteral("cmudict-en-us.dict"));
    }
    // Whether every file the recognizer loads from `dir` is there.
    static bool isInstalled(const QString& dir) {
        static const char* const acousticFiles[] = {
            "mdef",    "means",     "variances",  "transition_matrices",
            "sendump", "noisedict", "feat.params"};
        const QDir acoustic(acousticDirectory(dir));
        for (const char* name : acousticFiles) {
            if (!QFileInfo(acoustic.filePath(QString::fromLatin1(name))).isFile())
                return false;
        }
        return QFileInfo(languageModel(dir)).isFile() && QFileInfo(dictionary(dir)).isFile();
    }
};

} // namespace quorb::lecture
