/*
 * Proves a test under a chosen screen layout by running this same executable again as a child
 * process. The rectangles become a JSON file in a temporary folder, QT_QPA_PLATFORM points the
 * child's offscreen platform at it, and the child's exit state and merged output decide the
 * result.
 */
#include "OnScreens.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace quorb::test {

std::optional<QString> failsOnScreens(const QString& test, const QList<QRect>& screens,
                                      const QString& marker, const QString& value) {
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly))
        return QStringLiteral("no screens");
    QJsonArray list;
    for (const QRect& screen : screens) {
        // The size is read before the append, so names count up from zero: two rectangles become
        // screen0 and screen1.
        list.append(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(list.size())},
                        {QStringLiteral("x"), screen.x()},
                        {QStringLiteral("y"), screen.y()},
                        {QStringLiteral("width"), screen.width()},
                        {QStringLiteral("height"), screen.height()},
                        {QStringLiteral("logicalDpi"), 96},
                        {QStringLiteral("logicalBaseDpi"), 96},
                        {QStringLiteral("dpr"), 1}});
    }
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), list}}).toJson());
    // Closing flushes the JSON, so the child finds it complete. `folder` is declared before
    // `child` and so outlives it; the file stays in place for as long as the child may read it.
    config.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + config.fileName());
    environment.insert(marker, value);
    child.setProcessEnvironment(environment);
    // With both channels merged, one readAll() also returns what the child wrote to standard
    // error.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test});
    const bool finished = child.waitForFinished(120'000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    // A filter that matches nothing passes too: the one test must have run.
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
        return output;
    return std::nullopt;
}

} // namespace quorb::test
