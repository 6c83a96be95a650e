#pragma once

#include "ServiceOrigin.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorb {

// Keeps the service's session token across runs. The token is a secret: it lives in the
// desktop's secret store when one takes it, and otherwise in a private file ("quorb/session"
// under the data folder: folder 0700, file 0600, replaced atomically), which also keeps it until
// the secret store does.
// Nothing fails visibly: a token that cannot be read is no token, and a save that fails
// leaves what was stored before. The token is never logged. A "quorb" folder that is a link
// (even to a folder of the user's), not a folder or another user's is never used, read or
// changed: the token then lives in the secret store or in memory only, and a warning says why.
//
// A token belongs to the origin (host and port) it was signed in at, and is only ever given to
// that origin: a file beside the token file ("session.origin", 0600) records the origin of the
// stored token, and the secret store keeps each origin's token under a key of its own (the
// built-in origin's under "session", as before). A token stored before origins were kept is
// the built-in origin's. One token is stored at a time: saving one for another origin replaces
// the stored one.
//
// The token is offered to the secret store only once the service has accepted it (`accepted`):
// never at a start before the account check, so a token the service refuses raises no prompt. Until
// the secret store is known to hold this very token (it is read back and compared), the file keeps
// it: a store that refuses, fails, answers "stored" for nothing or never answers loses nothing.
//
// The user's "no" to the secret store's prompt (to create or unlock a keyring, or to store the
// item), also a prompt left unanswered, is heard once per sign-in: the token stays in the file and
// the store is not asked again until the next sign-in. After any other failure (no store yet at
// login, no backend this once, a prompt that could not be shown) the token waits in the file, and
// the next start offers it again once the service has accepted it.
//
// Nothing here waits for the secret store on the calling thread: saving and clearing return at
// once, and what they ask of the secret store finishes in the background, in order, the newest
// request taking over from one still under way; only `load()` waits, as a task. Copies share that
// work.
class SessionStore {
public:
    enum class Secrets {
        desktop, // the desktop's secret store first, the file when none answers
        none     // the file only
    };

    // The standard store: the standard file and the desktop's secret store.
    SessionStore();
    SessionStore(QString url, Secrets secrets);

    // The file's location.
    const QString& url() const { return m_url; }
    void setUrl(QString url) { m_url = std::move(url); }
    Secrets secrets() const { return m_secrets; }
    // The record of the stored token's origin, beside the file.
    QString originFile() const { return m_url + QStringLiteral(".origin"); }

    static QString standardUrl();

    // `origin`'s stored token, without white space at either end; nothing when none is stored
    // for it or it cannot be read. A token of another origin stays stored, unused. A token
    // found in the file is newer than the secret store's. After a sign-out whose removal the
    // secret store never confirmed, what it holds is removed, never used.
    QCoro::Task<std::optional<QString>> load(ServiceOrigin origin) const;
    // Keeps the token as `origin`'s, in place of whatever was stored: in the file, unless the
    // secret store already holds this very token.
    void save(const QString& token, const ServiceOrigin& origin) const;
    // The service has just accepted `origin`'s stored token: it moves from the file to the secret
    // store, unless the user declined the store's prompt since the last sign-in. The file goes
    // only once the store is known to hold this token.
    void accepted(const QString& token, const ServiceOrigin& origin) const;
    // Removes `origin`'s token from the file at once and from the secret store when it
    // answers. Another origin's token stays.
    void clear(const ServiceOrigin& origin) const;
    // A sign-in begins: a secret store whose prompt was declined is offered the next token the
    // service accepts.
    void signingIn() const;
    // Ends when every secret-store call started so far has answered or timed out.
    QCoro::Task<void> settled() const;
    // The one-time move of a token kept by an earlier version elsewhere. On this desktop no
    // earlier version kept one, so it only records (once) that the move was made.
    std::optional<QString> migrateFromKeychain() const;

    // The secret store's key of `origin`'s token.
    static QString secretKey(const ServiceOrigin& origin);

    // Called after a new token file is written and before it replaces the old one. Tests use
    // it to stop a writer at that point.
    static void setBeforeReplaceHook(std::function<void()> hook);

private:
    struct Work;

    static QCoro::Task<void> keepSecret(SessionStore store, QString token, ServiceOrigin origin);
    static QCoro::Task<void> forgetSecret(SessionStore store, ServiceOrigin origin);

    std::optional<QString> readFile() const;
    bool writeFile(const QString& token) const;
    void removeFile() const;
    // The token's folder, made private; false (and told once) when it is a link, not a folder or
    // another user's: nothing is then written there.
    bool makeFolder() const;
    // Whether what the folder holds may be read or removed: false (and told once) for a folder
    // that `makeFolder` refuses.
    bool folderUsable() const;
    // The file operations beside the token, all refused in a folder that is not usable.
    bool present(const QString& path) const;
    std::optional<QString> read(const QString& path, qint64 limit) const;
    void remove(const QString& path) const;
    // The origin the stored token belongs to: the built-in one when no record exists, one
    // that matches no origin when the record cannot be read.
    ServiceOrigin storedOrigin() const;
    bool writeOrigin(const ServiceOrigin& origin) const;
    // The mark of a sign-out that the secret store has not confirmed yet; it names the origin.
    QString signedOutMark() const { return m_url + QStringLiteral(".signed-out"); }
    void markSignedOut(const ServiceOrigin& origin) const;
    std::optional<ServiceOrigin> signedOutOrigin() const;
    void unmarkSignedOut(const ServiceOrigin& origin) const;
    // The mark of a declined or unanswered prompt: the file keeps the token until a sign-in.
    QString fileOnlyMark() const { return m_url + QStringLiteral(".file-only"); }
    bool fileOnly() const;
    void markFileOnly() const;

    QString m_url;
    Secrets m_secrets;
    std::shared_ptr<Work> m_work;
};

} // namespace quorb
