#include "SessionStore.h"

#include "Files.h"
#include "Logging.h"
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

const QString sessionKey = QStringLiteral("session");
const QString migratedKey = QStringLiteral("quorb.keychainMigrated");
// A token is a few dozen bytes; anything this large is not one.
constexpr qint64 maxFileSize = 64 * 1024;
// An origin's record: a host name and a port.
constexpr qint64 maxOriginSize = 1024;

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

// The file's text when it reads whole as UTF-8 within `limit` bytes. Never through a link, and
// never held by a FIFO put in the file's place.
std::optional<QString> readText(const QString& path, qint64 limit) {
    const Files::Contents contents = Files::readRegular(path, limit);
    if (contents.status != Files::Contents::Status::read)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(contents.bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// An origin that no service has: what an unreadable record stands for.
ServiceOrigin noOrigin() {
    return ServiceOrigin{QString(), 0};
}

ServiceOrigin originFrom(const std::optional<QString>& text) {
    if (!text)
        return noOrigin();
    // Written before origins were kept: the built-in origin's.
    if (text->trimmed().isEmpty())
        return ServiceOrigin::builtIn();
    const ServiceOrigin origin = ServiceOrigin::parse(*text);
    return origin.host.isEmpty() ? noOrigin() : origin;
}

// A folder the store will not use is told once per run: every save would repeat it.
void tellUnusable(const QString& why) {
    static QString told;
    if (why == told)
        return;
    told = why;
    qCWarning(sessionTokenLog).noquote() << "The session token's folder is not used:" << why;
}

// Creates or replaces the small private file at `path` without following a link.
void writeMark(const QString& path, const QByteArray& content) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    Files::writeAll(fd, content);
    ::close(fd);
}

} // namespace

SessionStore::SessionStore()
    : SessionStore(standardUrl(), Secrets::desktop) {}

// The secret-store calls under way, shared by the copies of one store.
struct SessionStore::Work {
    quint64 issued = 0; // writes and removals started
    int inFlight = 0;
    // What this run last stored or found, and for which origin: a save of the same token
    // changes nothing (and asks a locked store nothing).
    std::optional<QString> known;
    ServiceOrigin knownOrigin;
    WakeRelay idle;

    bool knows(const QString& token, const ServiceOrigin& origin) const {
        return known == token && knownOrigin == origin;
    }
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

QString SessionStore::secretKey(const ServiceOrigin& origin) {
    if (origin == ServiceOrigin::builtIn())
        return sessionKey;
    return sessionKey + QLatin1Char('@') + origin.authority();
}

void SessionStore::setBeforeReplaceHook(std::function<void()> hook) {
    beforeReplaceHook() = std::move(hook);
}

QCoro::Task<std::optional<QString>> SessionStore::load(ServiceOrigin origin) const {
    // Only the origin the stored token belongs to may have it.
    const bool ours = storedOrigin() == origin;
    const std::optional<QString> fromFile = ours ? readFile() : std::nullopt;
    if (m_secrets == Secrets::none)
        co_return fromFile;
    const std::shared_ptr<Work> work = m_work;
    const std::optional<ServiceOrigin> signedOut = signedOutOrigin();
    if (signedOut)
        forgetSecret(*this, *signedOut);
    if (fromFile) {
        work->known = fromFile;
        work->knownOrigin = origin;
        // A file is written only while the secret store does not take the token, so it is
        // newer than anything the store holds; a store whose prompt the user declined is not asked
        // again.
        if (!fileOnly())
            keepSecret(*this, *fromFile, origin, std::nullopt);
        co_return fromFile;
    }
    // A token of another origin was stored since this one's: it replaced this one.
    if (!ours || signedOut == origin)
        co_return std::nullopt;
    const quint64 before = work->issued;
    const SecretStore::Reading reading =
        co_await SecretStore::read(secretService(), secretKey(origin));
    // A save or a clear since then knows better than this reading.
    if (work->issued != before)
        co_return work->knownOrigin == origin ? work->known : std::nullopt;
    if (reading.status != SecretStore::Status::ok)
        co_return std::nullopt;
    work->known = usable(reading.secret);
    work->knownOrigin = origin;
    co_return work->known;
}

void SessionStore::save(const QString& token, const ServiceOrigin& origin) const {
    if (m_secrets == Secrets::desktop && m_work->knows(token, origin))
        return;
    const ServiceOrigin before = storedOrigin();
    const bool replacing = before != origin;
    if (replacing) {
        // Another origin's token is replaced. Its file goes first, so that the record never
        // names this origin for a token of another.
        removeFile();
        if (!writeOrigin(origin))
            return; // no record, no token: the memory keeps it for this run
    }
    if (m_secrets == Secrets::none || fileOnly()) {
        m_work->known = token;
        m_work->knownOrigin = origin;
        if (readFile() != token) // an equal stored token is left untouched
            writeFile(token);
        return;
    }
    m_work->known = token;
    m_work->knownOrigin = origin;
    keepSecret(*this, token, origin, replacing ? std::optional(before) : std::nullopt);
}

void SessionStore::clear(const ServiceOrigin& origin) const {
    if (m_work->knownOrigin == origin)
        m_work->known.reset();
    if (storedOrigin() == origin)
        removeFile();
    if (m_secrets == Secrets::none)
        return;
    // Until the secret store confirms the removal, a later start must not use what it holds.
    markSignedOut(origin);
    forgetSecret(*this, origin);
}

void SessionStore::signingIn() const {
    remove(fileOnlyMark());
}

QCoro::Task<void> SessionStore::settled() const {
    const std::shared_ptr<Work> work = m_work;
    while (work->inFlight > 0)
        co_await qCoro(&work->idle, &WakeRelay::fired);
}

QCoro::Task<void> SessionStore::keepSecret(SessionStore store, QString token, ServiceOrigin origin,
                                           std::optional<ServiceOrigin> replaced) {
    const std::shared_ptr<Work> work = store.m_work;
    const quint64 call = ++work->issued;
    work->started();
    // Held by the secret store: the file and a sign-out mark have served, and the token it
    // replaced goes, unless something newer was asked since.
    const auto taken = [store, work, call, origin, replaced] {
        if (work->issued != call)
            return;
        store.removeFile();
        store.unmarkSignedOut(origin);
        if (replaced)
            forgetSecret(store, *replaced);
    };
    // The user said no to the store's prompt: the file keeps the token, and the store is left
    // alone until the next sign-in.
    const auto declined = [store, work, call, token] {
        store.markFileOnly();
        if (work->issued == call && store.readFile() != token)
            store.writeFile(token);
    };
    // Any other failure (a store not started yet, no backend this once, a prompt that could not
    // be shown): the file keeps the token until a later start offers it to the store again.
    const auto failed = [store, work, call, token] {
        if (work->issued == call && store.readFile() != token)
            store.writeFile(token);
    };
    auto late = [taken, declined, failed](SecretStore::Status status) {
        if (status == SecretStore::Status::ok)
            taken();
        else if (status == SecretStore::Status::declined)
            declined();
        else if (status == SecretStore::Status::failed)
            failed();
    };
    const SecretStore::Status status =
        co_await SecretStore::write(secretService(), secretKey(origin), token, std::move(late));
    if (status == SecretStore::Status::ok)
        taken();
    else if (status == SecretStore::Status::declined)
        declined();
    else if (work->issued == call)
        store.writeFile(token);
    work->ended();
}

QCoro::Task<void> SessionStore::forgetSecret(SessionStore store, ServiceOrigin origin) {
    const std::shared_ptr<Work> work = store.m_work;
    const quint64 call = ++work->issued;
    work->started();
    // Only a store that confirms the token is gone lifts the sign-out mark.
    const auto gone = [store, work, call, origin] {
        if (work->issued == call)
            store.unmarkSignedOut(origin);
    };
    const auto confirmed = [](SecretStore::Status status) {
        return status == SecretStore::Status::ok || status == SecretStore::Status::notFound;
    };
    auto late = [gone, confirmed](SecretStore::Status status) {
        if (confirmed(status))
            gone();
    };
    const SecretStore::Status status =
        co_await SecretStore::remove(secretService(), secretKey(origin), std::move(late));
    if (confirmed(status))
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
    const std::optional<QString> text = read(m_url, maxFileSize);
    return text ? usable(*text) : std::nullopt;
}

bool SessionStore::makeFolder() const {
    if (const auto why = Paths::makePrivateFolder(QFileInfo(m_url).absolutePath())) {
        tellUnusable(*why);
        return false;
    }
    return true;
}

bool SessionStore::folderUsable() const {
    if (const auto why = Paths::folderProblem(QFileInfo(m_url).absolutePath())) {
        tellUnusable(*why);
        return false;
    }
    return true;
}

bool SessionStore::present(const QString& path) const {
    struct stat entry {};
    return folderUsable() && ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

std::optional<QString> SessionStore::read(const QString& path, qint64 limit) const {
    return folderUsable() ? readText(path, limit) : std::nullopt;
}

void SessionStore::remove(const QString& path) const {
    if (folderUsable())
        ::unlink(QFile::encodeName(path).constData());
}

bool SessionStore::writeFile(const QString& token) const {
    return makeFolder() && Files::writeAtomically(m_url, token.toUtf8(), beforeReplaceHook());
}

void SessionStore::removeFile() const {
    remove(m_url);
}

ServiceOrigin SessionStore::storedOrigin() const {
    if (!present(originFile()))
        return ServiceOrigin::builtIn();
    return originFrom(read(originFile(), maxOriginSize));
}

bool SessionStore::writeOrigin(const ServiceOrigin& origin) const {
    return makeFolder() && Files::writeAtomically(originFile(), origin.authority().toUtf8());
}

void SessionStore::markSignedOut(const ServiceOrigin& origin) const {
    if (makeFolder())
        writeMark(signedOutMark(), origin.authority().toUtf8());
}

std::optional<ServiceOrigin> SessionStore::signedOutOrigin() const {
    if (!present(signedOutMark()))
        return std::nullopt;
    // An empty mark was left before marks named their origin.
    return originFrom(read(signedOutMark(), maxOriginSize));
}

void SessionStore::unmarkSignedOut(const ServiceOrigin& origin) const {
    if (signedOutOrigin() == origin)
        remove(signedOutMark());
}

bool SessionStore::fileOnly() const {
    return present(fileOnlyMark());
}

void SessionStore::markFileOnly() const {
    if (makeFolder())
        writeMark(fileOnlyMark(), QByteArray());
}

} // namespace quorb
