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
    // What this run last stored or found, and for which origin.
    std::optional<QString> known;
    ServiceOrigin knownOrigin;
    // The token of `knownOrigin` that the secret store is known to hold: a save of it writes no
    // file, and the service's acceptance of it asks the store nothing.
    std::optional<QString> held;
    // The token being offered to the secret store now, which is not offered twice.
    std::optional<QString> offering;
    // The origin whose token the stored one replaced: its token leaves the secret store once the
    // new one is held there.
    std::optional<ServiceOrigin> replaced;
    WakeRelay idle;

    void know(const QString& token, const ServiceOrigin& origin) {
        if (knownOrigin != origin)
            held.reset();
        known = token;
        knownOrigin = origin;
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
    if (signedOut) {
        SessionStore self = *this;
        ServiceOrigin gone = *signedOut;
        co_await forgetSecret(std::move(self), std::move(gone));
    }
    if (fromFile) {
        // A file is written only while the secret store does not hold the token, so it is newer
        // than anything the store holds. It moves there once the service has accepted it.
        work->know(*fromFile, origin);
        co_return fromFile;
    }
    // A token of another origin was stored since this one's: it replaced this one.
    if (!ours || signedOut == origin)
        co_return std::nullopt;
    const quint64 before = work->issued;
    const SecretStore::Answer reading =
        co_await SecretStore::read(secretService(), secretKey(origin));
    // A save or a clear since then knows better than this reading.
    if (work->issued != before)
        co_return work->knownOrigin == origin ? work->known : std::nullopt;
    if (reading.status != SecretStore::Status::ok)
        co_return std::nullopt;
    const std::optional<QString> token = usable(reading.secret);
    if (!token)
        co_return std::nullopt;
    work->know(*token, origin);
    work->held = token;
    co_return token;
}

void SessionStore::save(const QString& token, const ServiceOrigin& origin) const {
    const std::shared_ptr<Work> work = m_work;
    // Held by the secret store already: nothing to write, nor to offer again.
    if (m_secrets == Secrets::desktop && work->knownOrigin == origin && work->held == token) {
        work->known = token;
        return;
    }
    const ServiceOrigin before = storedOrigin();
    const bool replacing = before != origin;
    if (replacing) {
        // Another origin's token is replaced. Its file goes first, so that the record never
        // names this origin for a token of another.
        removeFile();
        if (!writeOrigin(origin))
            return; // no record, no token: the memory keeps it for this run
        if (m_secrets == Secrets::desktop)
            work->replaced = before;
    }
    work->know(token, origin);
    if (readFile() != token) // an equal stored token is left untouched
        writeFile(token);
}

void SessionStore::accepted(const QString& token, const ServiceOrigin& origin) const {
    const std::shared_ptr<Work> work = m_work;
    if (m_secrets == Secrets::none || storedOrigin() != origin)
        return;
    if (work->knownOrigin == origin && (work->held == token || work->offering == token))
        return;
    // The user declined the secret store since the last sign-in.
    if (fileOnly())
        return;
    keepSecret(*this, token, origin);
}

void SessionStore::clear(const ServiceOrigin& origin) const {
    if (m_work->knownOrigin == origin) {
        m_work->known.reset();
        m_work->held.reset();
    }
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

QCoro::Task<void> SessionStore::keepSecret(SessionStore store, QString token,
                                           ServiceOrigin origin) {
    const std::shared_ptr<Work> work = store.m_work;
    const quint64 call = ++work->issued;
    work->started();
    work->offering = token;
    const SecretStore::Answer written =
        co_await SecretStore::write(secretService(), secretKey(origin), token);
    bool held = false;
    bool prompted = written.prompted;
    if (written.status == SecretStore::Status::ok && work->issued == call) {
        // What the store says it did is not enough: one that takes a dismissed prompt for consent
        // answers "stored" and holds nothing.
        const SecretStore::Answer reading =
            co_await SecretStore::read(secretService(), secretKey(origin));
        held = reading.status == SecretStore::Status::ok && usable(reading.secret) == token;
        prompted = prompted || reading.prompted;
    }
    if (work->offering == token)
        work->offering.reset();
    if (work->issued == call) {
        if (held) {
            // The file has served, and so has a sign-out mark; the token this one replaced goes.
            if (work->knownOrigin == origin && work->known == token)
                work->held = token;
            if (store.storedOrigin() == origin && store.readFile() == token)
                store.removeFile();
            store.unmarkSignedOut(origin);
            if (const std::optional<ServiceOrigin> replaced = std::exchange(work->replaced, {});
                replaced && *replaced != origin)
                forgetSecret(store, *replaced);
        } else if (written.status == SecretStore::Status::declined ||
                   (written.status == SecretStore::Status::ok && prompted)) {
            // The user said no to the store's prompt, or let it be: the file keeps the token, and
            // the store is left alone until the next sign-in.
            store.markFileOnly();
        }
        // Any other failure: the file keeps the token until a later start offers it again.
    }
    work->ended();
}

QCoro::Task<void> SessionStore::forgetSecret(SessionStore store, ServiceOrigin origin) {
    const std::shared_ptr<Work> work = store.m_work;
    const quint64 call = ++work->issued;
    work->started();
    const SecretStore::Answer answer =
        co_await SecretStore::remove(secretService(), secretKey(origin));
    // Only a store that confirms the token is gone lifts the sign-out mark.
    if ((answer.status == SecretStore::Status::ok ||
         answer.status == SecretStore::Status::notFound) &&
        work->issued == call)
        store.unmarkSignedOut(origin);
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
