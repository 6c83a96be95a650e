/*
 * Builds the service and transport errors with the sentences shown for them, and tells what kind
 * of error an exception_ptr holds. The factories decide which fields a QuorbError carries, and
 * both classes prepare their what() bytes on construction. An exception_ptr can only be examined
 * by rethrowing it: errorText does so against a list of handlers, while the yes-or-no questions go
 * through errorAs with a single type.
 */
#include "QuorbError.h"

#include "Cancellation.h"

#include <optional>

namespace quorb {

QuorbError::QuorbError(Kind kind, QString code, QString message)
    : m_kind(kind)
    , m_code(std::move(code))
    , m_message(std::move(message)) {
    // what() is noexcept and returns a bare pointer, so the UTF-8 bytes must live in the object.
    // errorDescription reads the kind and message, which are set by now.
    m_what = errorDescription().toUtf8();
}

QuorbError QuorbError::server(const QString& message) {
    return {Kind::server, {}, message};
}

QuorbError QuorbError::rejected(const QString& code, const QString& message) {
    return {Kind::rejected, code, message};
}

QuorbError QuorbError::notSignedIn() {
    return {Kind::notSignedIn, {}, {}};
}

QuorbError QuorbError::noAccess() {
    return {Kind::noAccess, {}, {}};
}

QString QuorbError::errorDescription() const {
    // The factories leave the message empty for the last two kinds, so their text is fixed here.
    switch (m_kind) {
    case Kind::server:
    case Kind::rejected:
        return m_message;
    case Kind::notSignedIn:
        return QStringLiteral("Signed out. Sign in again.");
    case Kind::noAccess:
        return QStringLiteral("This account doesn't have access to this.");
    }
    return m_message;
}

// m_what is built from m_text, not from `text`, which has been moved from by then. This relies on
// m_text being declared before m_what.
TransportError::TransportError(QNetworkReply::NetworkError code, QString text)
    : m_code(code)
    , m_text(std::move(text))
    , m_what(m_text.toUtf8()) {}

QString TransportError::describe(QNetworkReply::NetworkError code, const QString& qtText) {
    // The common failures in a sentence of their own; Qt's text is a fragment, often with
    // library detail in it.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Couldn't connect to the server.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The server couldn't be found.");
    case QNetworkReply::TimeoutError:
    // Qt also reports a request that exceeds its transfer timeout as a cancelled operation.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request timed out.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("A secure connection to the server couldn't be made.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server closed the connection.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The network connection was lost.");
    default:
        break;
    }
    // The rest keeps Qt's words, as one sentence.
    QString text = qtText.trimmed();
    if (text.isEmpty())
        return QStringLiteral("The connection failed.");
    // "Proxy failed" gains a full stop; "Try again?" stays as it is.
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) &&
        !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

// The first matching handler wins, so the two error classes must come before std::exception, their
// base. `error` must not be null, as std::rethrow_exception requires.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return {};
    } catch (const QuorbError& e) {
        return e.errorDescription();
    } catch (const TransportError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

namespace {

// The error as an `E`, when it is one; null otherwise.
template <class E> std::optional<E> errorAs(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        // Returned as a copy, which outlives the handler.
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

bool isCancelled(const std::exception_ptr& error) {
    return errorAs<Cancelled>(error).has_value();
}

bool isAbortedTransfer(const std::exception_ptr& error) {
    const auto e = errorAs<TransportError>(error);
    return e && e->code() == QNetworkReply::OperationCanceledError;
}

bool isNotSignedIn(const std::exception_ptr& error) {
    const auto e = errorAs<QuorbError>(error);
    return e && e->kind() == QuorbError::Kind::notSignedIn;
}

bool isRejected(const std::exception_ptr& error, QLatin1StringView code) {
    const auto e = errorAs<QuorbError>(error);
    // The kind is tested too: the other kinds have an empty code, which an empty `code` would
    // match.
    return e && e->kind() == QuorbError::Kind::rejected && e->code() == code;
}

} // namespace quorb
