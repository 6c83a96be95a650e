// Lecture's settings and its brand manifest from arbitrary bytes: the first byte picks the file
// (the Lecture settings store or "brand.json"), the rest is its content. Every accessor gives a
// usable value, the settings take a write over whatever was there, and the manifest always holds
// colours its own colour reader accepts.
#include "AppSettings.h"
#include "BrandManifest.h"
#include "FuzzScratch.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

using namespace quorb::lecture;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

void readSettings(const QByteArray& bytes) {
    // A folder of its own each time: the settings store keeps what it read of a file it knows.
    static int run = 0;
    const QString config =
        quorb::fuzz::scratch() + QStringLiteral("/config-") + QString::number(++run);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    write(AppSettings::lectureDefaults()->fileName(), bytes);

    for (const AnswerEngine engine : AnswerEngines::allCases()) {
        (void)AppSettings::model(engine);
        (void)AppSettings::cliPathOverride(engine);
    }
    const AnswerEngine engine = AppSettings::engine();
    if (engine != AnswerEngine::claudeCLI && engine != AnswerEngine::codexCLI)
        std::abort();
    if (AppSettings::summaryModel().trimmed().isEmpty() ||
        AppSettings::model(AnswerEngine::claudeCLI).trimmed().isEmpty())
        std::abort();
    (void)AppSettings::speakerDetection();
    (void)AppSettings::haptics();
    (void)AppSettings::useBrandFont();
    (void)AppSettings::lectureDefaults()->stringValue(AppSettings::Keys::currentClassID);

    // The settings window's Save over whatever the file held.
    AppSettings::setModel(QStringLiteral(" sonnet "), AnswerEngine::claudeCLI);
    AppSettings::setCLIPathOverride(QString(), AnswerEngine::codexCLI);
    if (AppSettings::model(AnswerEngine::claudeCLI) != QStringLiteral("sonnet") ||
        !AppSettings::cliPathOverride(AnswerEngine::codexCLI).isEmpty())
        std::abort();
    QDir(config).removeRecursively();
}

void readBrand(const QByteArray& bytes) {
    const QString path = quorb::fuzz::scratch() + QStringLiteral("/brand/brand.json");
    write(path, bytes);
    const BrandManifest manifest = BrandManifest::load(path);
    if (!(manifest == BrandManifest::parse(bytes)))
        std::abort();
    const auto& c = manifest.colors;
    for (const QString& hex : {c.obsidian, c.ice, c.red, c.quiet, c.notch})
        if (!BrandManifest::rgb(hex))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0)
        readSettings(bytes);
    else
        readBrand(bytes);
    return 0;
}
