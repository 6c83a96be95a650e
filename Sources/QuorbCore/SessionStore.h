#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quorb {

// Keeps the service's session token across runs. The token is a secret: it goes to the
// desktop's secret store when one answers, and only otherwise into a private file
// ("quorb/session" under the data folder: folder 0700, file 0600, replaced atomically).
// Nothing fails visibly: a token that cannot be read is no token, and a save that fails
// leaves what was stored before. The token is never logged.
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
    // cannot be read. A token found in the file while the secret store answers moves there.
    std::optional<QString> load() const;
    void save(const QString& token) const;
    // Removes the token from the secret store and the file.
    void clear() const;
    // The one-time move of a token kept by an earlier version elsewhere. On this desktop no
    // earlier version kept one, so it only records (once) that the move was made.
    std::optional<QString> migrateFromKeychain() const;

    // Called after a new token file is written and before it replaces the old one. Tests use
    // it to stop a writer at that point.
    static void setBeforeReplaceHook(std::function<void()> hook);

private:
    std::optional<QString> readFile() const;
    bool writeFile(const QString& token) const;
    void removeFile() const;

    QString m_url;
    Secrets m_secrets;
};

} // namespace quorb
