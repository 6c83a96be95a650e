/*
 * Keeps typed values in JSON files through QSettings, with readJson and writeJson registered as a
 * custom format. A change is stored in QSettings and then synced to disk at once, and a file that
 * cannot be written is reported from there. The typed getters look at the stored type and do not
 * convert, so a value of another type reads as absent. peek bypasses QSettings and parses the
 * standard file directly, which keeps it free of side effects.
 */
#include "Preferences.h"

#include "Files.h"
#include "Logging.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QSettings>

namespace quorb {

namespace {

// A damaged file reads as empty rather than failing the whole store; its bytes are kept aside
// first, since the next write replaces it.
void keepDamaged(QIODevice& device) {
    const auto* file = qobject_cast<QFile*>(&device);
    if (!file)
        return;
    const QString aside = Files::moveAside(file->fileName());
    if (aside.isEmpty()) {
        qCWarning(preferencesLog) << "Preferences that could not be read could not be moved aside:"
                                  << file->fileName() << qt_error_string(errno);
        return;
    }
    qCWarning(preferencesLog) << "Preferences that could not be read were moved aside:"
                              << file->fileName() << "->" << aside
                              << "(starting from the defaults)";
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll(), &error);
    // Valid JSON whose top level is not an object, such as an array, counts as damaged too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        keepDamaged(device);
        // The map stays empty. Returning false would instead put QSettings into its format error
        // state.
        return true;
    }
    const QJsonObject object = document.object();
    // The variant type follows the JSON: 3 arrives as LongLong, 1.5 as Double and true as Bool.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    // Keys stay flat: "a/b" becomes one member of that name, not a nested object.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat() {
    // Each call to registerFormat takes another of a limited number of custom formats, so it runs
    // once and the stores share the result.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// Why the file at `path` cannot be written, as the system tells it.
QString writeProblem(const QString& path) {
    const QFileInfo info(path);
    if (!QFileInfo(info.absolutePath()).isDir())
        return QStringLiteral("its folder %1 is missing or no folder").arg(info.absolutePath());
    // QSaveFile writes to a temporary file beside the target, so the probe leaves the preferences
    // untouched. If it opens, the cause is no longer visible and a general text has to do.
    QSaveFile probe(path);
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return QStringLiteral("the write failed");
    }
    return probe.errorString();
}

// A file that cannot be written is told once per run: every change would repeat it.
void reportUnwritable(const QString& path) {
    static QMutex lock;
    static QSet<QString> reported;
    {
        // Held only for the set; the file work in writeProblem happens after the lock is released.
        const QMutexLocker locked(&lock);
        if (reported.contains(path))
            return;
        reported.insert(path);
    }
    qCWarning(preferencesLog) << "Preferences cannot be saved:" << path << "-"
                              << writeProblem(path);
}

QString standardFile() {
    return Paths::config() + QStringLiteral("/preferences.json");
}

std::unique_ptr<QSettings> open(const QString& name) {
    // A failure is not checked here; it shows up as an access error when the store is synced.
    QDir().mkpath(Paths::config());
    return std::make_unique<QSettings>(
        Paths::config() + QLatin1Char('/') + name + QStringLiteral(".json"), jsonFormat());
}

} // namespace

Preferences::Preferences()
    : m_settings(open(QStringLiteral("preferences"))) {}

QVariant Preferences::peek(const QString& key) {
    // Preferences are a few hundred bytes; anything far larger is not worth reading here.
    constexpr qint64 limit = 1 << 20;
    QFile file(standardFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte beyond the limit tells a file that is too large from one that just fits: 1048576
    // bytes pass, 1048577 are refused.
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return {};
    const QJsonValue value = document.object().value(key);
    return value.isUndefined() ? QVariant() : value.toVariant();
}

Preferences::Preferences(const QString& suite)
    : m_settings(open(suite)) {}

Preferences::~Preferences() = default;

bool Preferences::contains(const QString& key) const {
    return m_settings->contains(key);
}

QVariant Preferences::value(const QString& key) const {
    return m_settings->value(key);
}

std::optional<bool> Preferences::boolValue(const QString& key) const {
    const QVariant v = value(key);
    // toBool would also convert numbers and texts, so the type is tested first.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

std::optional<double> Preferences::numberValue(const QString& key) const {
    const QVariant v = value(key);
    // A whole number may be an Int as set in this run but a LongLong once read back from the file,
    // so the integer types are accepted alongside Double. Integers beyond 2^53 can lose precision
    // in the conversion.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    // Writing the file syncs it to disk, which can take long on a busy one: a value already
    // stored as it is needs no write.
    const QVariant current = m_settings->value(key);
    // The types are compared as well because QVariant finds numbers of different types equal:
    // replacing Int 1 with Double 1.0 is still written.
    if (current.typeId() == value.typeId() && current == value)
        return;
    m_settings->setValue(key, value);
    sync();
}

void Preferences::remove(const QString& key) {
    // QSettings removes the keys below it too: "a" takes "a/b" with it, and an empty key clears
    // the store.
    m_settings->remove(key);
    sync();
}

void Preferences::sync() {
    m_settings->sync();
    // QSettings::sync returns nothing, so a failed write can only be seen in the status.
    if (m_settings->status() == QSettings::AccessError)
        reportUnwritable(fileName());
}

QString Preferences::fileName() const {
    return m_settings->fileName();
}

} // namespace quorb
