#include "SessionStore.h"

#include "Files.h"
#include "Paths.h"
#include "Preferences.h"
#include "SecretStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace quorb {

namespace {

const QString secretKey = QStringLiteral("session");
const QString migratedKey = QStringLiteral("quorb.keychainMigrated");
// A token is a few dozen bytes; anything this large is not one.
constexpr qint64 maxFileSize = 64 * 1024;

std::function<void()>& beforeReplaceHook() {
    static std::function<void()> hook;
    return hook;
}

QString secretService() {
    return QString::fromLatin1(Paths::bundleIdentifier);
}

// The text without white space and line breaks at either end; nothing when that is empty.
std::optional<QString> usable(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Creates `path` and any missing parents with mode 0700.
void makeFolders(const QByteArray& path) {
    if (path.isEmpty() || ::access(path.constData(), F_OK) == 0)
        return;
    const auto slash = path.lastIndexOf('/');
    if (slash > 0)
        makeFolders(path.left(slash));
    ::mkdir(path.constData(), 0700);
}

} // namespace

SessionStore::SessionStore()
    : SessionStore(standardUrl(), Secrets::desktop) {}

SessionStore::SessionStore(QString url, Secrets secrets)
    : m_url(std::move(url))
    , m_secrets(secrets) {}

QString SessionStore::standardUrl() {
    return Paths::applicationSupport() + QStringLiteral("/quorb/session");
}

void SessionStore::setBeforeReplaceHook(std::function<void()> hook) {
    beforeReplaceHook() = std::move(hook);
}

std::optional<QString> SessionStore::load() const {
    const std::optional<QString> fromFile = readFile();
    if (m_secrets == Secrets::none)
        return fromFile;
    if (fromFile) {
        // A file is written only while the secret store does not answer, so it is newer than
        // anything the store holds.
        if (SecretStore::write(secretService(), secretKey, *fromFile) == SecretStore::Status::ok)
            removeFile();
        return fromFile;
    }
    const SecretStore::Reading reading = SecretStore::read(secretService(), secretKey);
    if (reading.status != SecretStore::Status::ok)
        return std::nullopt;
    return usable(reading.secret);
}

void SessionStore::save(const QString& token) const {
    if (load() == token)
        return; // already stored: leave the file (or the secret) untouched
    if (m_secrets == Secrets::desktop &&
        SecretStore::write(secretService(), secretKey, token) == SecretStore::Status::ok) {
        removeFile();
        return;
    }
    writeFile(token);
}

void SessionStore::clear() const {
    removeFile();
    if (m_secrets == Secrets::desktop)
        SecretStore::remove(secretService(), secretKey);
}

std::optional<QString> SessionStore::migrateFromKeychain() const {
    Preferences preferences;
    if (preferences.boolValue(migratedKey).value_or(false))
        return std::nullopt;
    preferences.setValue(migratedKey, true);
    preferences.sync();
    return std::nullopt;
}

std::optional<QString> SessionStore::readFile() const {
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return usable(text);
}

bool SessionStore::writeFile(const QString& token) const {
    const QString folder = QFileInfo(m_url).absolutePath();
    const QByteArray folderPath = QFile::encodeName(folder);
    makeFolders(folderPath);
    ::chmod(folderPath.constData(), 0700);
    return Files::writeAtomically(m_url, token.toUtf8(), beforeReplaceHook());
}

void SessionStore::removeFile() const {
    ::unlink(QFile::encodeName(m_url).constData());
}

} // namespace quorb
