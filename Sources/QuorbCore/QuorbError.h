#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

namespace quorb {

// The error of every service call. Its text is shown to the user unchanged.
class QuorbError : public std::exception {
public:
    enum class Kind { server, rejected, notSignedIn, noAccess };

    static QuorbError server(const QString& message);
    static QuorbError rejected(const QString& code, const QString& message);
    static QuorbError notSignedIn();
    static QuorbError noAccess();

    Kind kind() const { return m_kind; }
    // The machine code of a `rejected` error; empty otherwise. Never shown.
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    QString errorDescription() const;

    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const QuorbError& a, const QuorbError& b) {
        return a.m_kind == b.m_kind && a.m_code == b.m_code && a.m_message == b.m_message;
    }

private:
    QuorbError(Kind kind, QString code, QString message);

    Kind m_kind;
    QString m_code;
    QString m_message;
    QByteArray m_what;
};

// A failure below HTTP (no connection, time-out, TLS, cancelled transfer), carrying the sentence
// shown for it.
class TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError code, QString text);

    // The sentence shown for a failure of this kind whose text from Qt is `qtText`.
    static QString describe(QNetworkReply::NetworkError code, const QString& qtText);

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_text;
    QByteArray m_what;
};

// The text to show for any error a task ended with; empty for a cancellation, which is never shown.
QString errorText(const std::exception_ptr& error);

// What an error a task ended with is, asked without rethrowing it at each call site. A null
// error is none of them.

// `Cancelled`: the task's own token stopped it.
bool isCancelled(const std::exception_ptr& error);
// A `TransportError` for a transfer that was aborted (Qt's OperationCanceledError).
bool isAbortedTransfer(const std::exception_ptr& error);
// A `QuorbError` of kind `notSignedIn`: the session has ended.
bool isNotSignedIn(const std::exception_ptr& error);
// A `QuorbError` of kind `rejected` with the machine code `code`.
bool isRejected(const std::exception_ptr& error, QLatin1StringView code);

} // namespace quorb
