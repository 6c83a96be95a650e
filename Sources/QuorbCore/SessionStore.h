#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorb {

// Keeps the service's session token across runs. The token is a secret: it goes to the
// desktop's secret store when one answers, and only otherwise into a private file
// ("quorb/session" under the data folder: folder 0700, file 0600, replaced atomically).
// Nothing fails visibly: a token that cannot be read is no token, and a save that fails
// leaves what was stored before. The token is never logged.
//
// Nothing here waits for the secret store on the calling thread: saving and clearing return at
// once and finish in the background, in order; only `load()` waits, as a task. A secret store
// that answers late still gets the last word that was asked of it. Copies share that work.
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

    static QString standardUrl();

    // The stored token, without white space at either end; nothing when none is stored or it
    // cannot be read. A token found in the file is newer than the secret store's and moves
    // there. After a sign-out whose removal the secret store never confirmed, what it holds is
    // removed, never used.
    QCoro::Task<std::optional<QString>> load() const;
    // Keeps the token: in the secret store when it takes it in time, else in the file.
    void save(const QString& token) const;
    // Removes the token from the file at once and from the secret store when it answers.
    void clear() const;
    // Ends when every secret-store call started so far has answered or timed out.
    QCoro::Task<void> settled() const;
    // The one-time move of a token kept by an earlier version elsewhere. On this desktop no
    // earlier version kept one, so it only records (once) that the move was made.
    std::optional<QString> migrateFromKeychain() const;

    // Called after a new token file is written and before it replaces the old one. Tests use
    // it to stop a writer at that point.
    static void setBeforeReplaceHook(std::function<void()> hook);

private:
    struct Work;

    static QCoro::Task<void> keepSecret(SessionStore store, QString token);
    static QCoro::Task<void> forgetSecret(SessionStore store);

    std::optional<QString> readFile() const;
    bool writeFile(const QString& token) const;
    void removeFile() const;
    // The mark of a sign-out that the secret store has not confirmed yet.
    QString signedOutMark() const { return m_url + QStringLiteral(".signed-out"); }
    void markSignedOut() const;

    QString m_url;
    Secrets m_secrets;
    std::shared_ptr<Work> m_work;
};

} // namespace quorb
