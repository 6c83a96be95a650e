#include "SessionStore.h"

#include "Files.h"
#include "Paths.h"
#include "Preferences.h"
#include "SecretStore.h"

#include "AwaitSignal.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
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

// The secret-store calls under way, shared by the copies of one store.
struct SessionStore::Work {
    quint64 issued = 0; // writes and removals started
    int inFlight = 0;
    // What this run last stored or found: a save of the same token changes nothing (and asks
    // a locked store nothing).
    std::optional<QString> known;
    WakeRelay idle;

    void started() { ++inFlight; }
    void ended() {
        if (--inFlight == 0)
            Q_EMIT idle.fired();
    }
};

SessionStore::SessionStore(QString url, Secrets secrets)
    : m_url(std::move(url))
    , m_secrets(secrets)
    , m_work(std::make_shared<Work>()) {}

QString SessionStore::standardUrl() {
    return Paths::applicationSupport() + QStringLiteral("/quorb/session");
}

void SessionStore::setBeforeReplaceHook(std::function<void()> hook) {
    beforeReplaceHook() = std::move(hook);
}

QCoro::Task<std::optional<QString>> SessionStore::load() const {
    const std::optional<QString> fromFile = readFile();
    if (m_secrets == Secrets::none)
        co_return fromFile;
    const std::shared_ptr<Work> work = m_work;
    const bool afterSignOut = QFileInfo::exists(signedOutMark());
    if (afterSignOut)
        forgetSecret(*this);
    if (fromFile) {
        // A file is written only while the secret store does not answer, so it is newer than
        // anything the store holds.
        work->known = fromFile;
        keepSecret(*this, *fromFile);
        co_return fromFile;
    }
    if (afterSignOut)
        co_return std::nullopt;
    const quint64 before = work->issued;
    const SecretStore::Reading reading = co_await SecretStore::read(secretService(), secretKey);
    // A save or a clear since then knows better than this reading.
    if (work->issued != before)
        co_return work->known;
    if (reading.status != SecretStore::Status::ok)
        co_return std::nullopt;
    work->known = usable(reading.secret);
    co_return work->known;
}

void SessionStore::save(const QString& token) const {
    if (m_secrets == Secrets::none) {
        if (readFile() != token) // an equal stored token is left untouched
            writeFile(token);
        return;
    }
    if (m_work->known == token)
        return;
    m_work->known = token;
    keepSecret(*this, token);
}

void SessionStore::clear() const {
    m_work->known.reset();
    removeFile();
    if (m_secrets == Secrets::none)
        return;
    // Until the secret store confirms the removal, a later start must not use what it holds.
    markSignedOut();
    forgetSecret(*this);
}

QCoro::Task<void> SessionStore::settled() const {
    const std::shared_ptr<Work> work = m_work;
    while (work->inFlight > 0)
        co_await qCoro(&work->idle, &WakeRelay::fired);
}

QCoro::Task<void> SessionStore::keepSecret(SessionStore store, QString token) {
    const std::shared_ptr<Work> work = store.m_work;
    const quint64 call = ++work->issued;
    work->started();
    // Held by the secret store: the file and a sign-out mark have served, unless something
    // newer was asked since.
    const auto taken = [store, work, call] {
        if (work->issued != call)
            return;
        store.removeFile();
        ::unlink(QFile::encodeName(store.signedOutMark()).constData());
    };
    auto late = [taken](SecretStore::Status status) {
        if (status == SecretStore::Status::ok)
            taken();
    };
    const SecretStore::Status status =
        co_await SecretStore::write(secretService(), secretKey, token, std::move(late));
    if (status == SecretStore::Status::ok)
        taken();
    else if (work->issued == call)
        store.writeFile(token);
    work->ended();
}

QCoro::Task<void> SessionStore::forgetSecret(SessionStore store) {
    const std::shared_ptr<Work> work = store.m_work;
    const quint64 call = ++work->issued;
    work->started();
    const auto gone = [store, work, call] {
        if (work->issued == call)
            ::unlink(QFile::encodeName(store.signedOutMark()).constData());
    };
    auto late = [gone](SecretStore::Status status) {
        if (status != SecretStore::Status::unavailable)
            gone();
    };
    const SecretStore::Status status =
        co_await SecretStore::remove(secretService(), secretKey, std::move(late));
    if (status != SecretStore::Status::unavailable)
        gone();
    work->ended();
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

void SessionStore::markSignedOut() const {
    const QByteArray folder = QFile::encodeName(QFileInfo(m_url).absolutePath());
    makeFolders(folder);
    ::chmod(folder.constData(), 0700);
    const int fd = ::open(QFile::encodeName(signedOutMark()).constData(),
                          O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace quorb
