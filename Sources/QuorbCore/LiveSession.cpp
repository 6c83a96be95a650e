/*
 * Carries requests to the service and turns its replies into bodies, line streams or
 * `QuorbError`s. A call builds its request with the cookies held at that moment, sends it, takes
 * changed cookies from the reply and only then judges the status; an event stream goes the same
 * way through signal handlers instead of a coroutine. Sign-out advances `m_epoch`, and work begun
 * earlier compares its own copy before it touches the token or the store. A coroutine here may
 * outlive the session, so those that use members after a wait hold a `QPointer` and test it first.
 */
#include "LiveSession.h"

#include "AwaitSignal.h"
#include "LineSplitter.h"
#include "QuorbError.h"
#include "RedirectGuard.h"
#include "RedirectPolicy.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>

namespace quorb {

namespace {

const QByteArray sessionCookie = "__Host-quorb";
const QByteArray signinCookie = "__Host-quorb-signin";

// A token that cannot stand in a Cookie header as it is counts as no token.
std::optional<QString> usableToken(const std::optional<QString>& token) {
    // A character outside ASCII becomes bytes above 0x7E in UTF-8, so a token holding one fails
    // the check too.
    if (!token || !LiveSession::isCookieValue(token->toUtf8()))
        return std::nullopt;
    return token;
}

// Broken JSON and JSON that is not an object both give an empty object, so lookups by the callers
// find nothing and take their default branches.
QJsonObject objectOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

// Failures below HTTP: the network and the proxy, and replies whose body broke off. (A
// redirect that Qt cannot even read, such as one without a Location, comes with its status and
// counts as that reply.)
bool isTransportError(QNetworkReply::NetworkError error, bool hasStatus) {
    // Qt numbers network errors from 1 to 99 and proxy errors from 101 to 199. An HTTP error lies
    // higher, such as 203 for a 404, and is left to be judged by its status.
    const int code = int(error);
    if (code >= 1 && code <= 199)
        return true;
    return hasStatus && error == QNetworkReply::ProtocolFailure;
}

TransportError transportError(const QNetworkReply& reply) {
    // Qt ends a transfer that stalls past its time-out by cancelling it; the session itself
    // cancels only for its callers, who then see `Cancelled`.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return TransportError(QNetworkReply::TimeoutError,
                              TransportError::describe(QNetworkReply::TimeoutError, {}));
    return TransportError(reply.error(),
                          TransportError::describe(reply.error(), reply.errorString()));
}

// Whether every segment of the path part of `path` is one: not empty (a missing id) and not
// "." or ".." in any spelling, which Qt resolves when it sends the request, so that it would
// reach another endpoint.
bool segmentsAreSound(const QString& path) {
    // Without a match `indexOf` gives -1, and `left(-1)` is the whole string, so a path without a
    // query or fragment is checked to its end.
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    const qsizetype end = path.indexOf(queryOrFragment);
    const QStringList segments = path.left(end).split(QLatin1Char('/'));
    return std::all_of(segments.cbegin(), segments.cend(), [](const QString& segment) {
        // Decoding comes before the comparison: "a/%2e%2e/b" yields the segment ".." and is
        // refused. "a//b", a leading slash and a trailing slash each yield an empty segment and
        // are refused as well.
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        return !decoded.isEmpty() && decoded != QLatin1String(".") &&
               decoded != QLatin1String("..");
    });
}

// Names and values are encoded one by one, so a '&' or '=' inside them cannot split an item: q
// with "a&b", then x without a value, gives "q=a%26b&x". An empty value still keeps its '='.
QByteArray encodedQuery(const QueryItems& query) {
    QByteArray text;
    for (const QueryItem& item : query) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(item.name);
        if (item.value)
            text += '=' + QUrl::toPercentEncoding(*item.value);
    }
    return text;
}

} // namespace

LiveSession::LiveSession(SessionStore store, ServiceOrigin origin, QObject* parent)
    : LiveSession(std::move(store), std::move(origin), Timeouts(), parent) {}

LiveSession::LiveSession(SessionStore store, ServiceOrigin origin, Timeouts timeouts,
                         QObject* parent)
    : QuorbSession(parent)
    , m_store(std::move(store))
    , m_origin(std::move(origin))
    , m_timeouts(timeouts)
    , m_manager(new QNetworkAccessManager(this)) {
    m_manager->setTransferTimeout(m_timeouts.manager);
    // Started last and not awaited: the coroutine runs at once up to its first wait, so the
    // members it uses must be set by now. It also sets `m_restoring` before the constructor
    // returns, which `ready()` relies on.
    restore();
}

QCoro::Task<void> LiveSession::restore() {
    QPointer<LiveSession> self(this);
    const quint64 epoch = m_epoch;
    // The load runs on a copy owned by the coroutine, because the session and its `m_store` may be
    // destroyed during the wait.
    const SessionStore store = m_store;
    m_restoring = true;
    const std::optional<QString> stored = co_await store.load(m_origin);
    if (!self)
        co_return;
    // Cleared before `restored()` is emitted, since a waiter in `ready()` tests the flag again
    // when the signal wakes it.
    m_restoring = false;
    // A sign-in or sign-out meanwhile knows better than what was stored.
    if (epoch == m_epoch && !m_token) {
        // A stored token that cannot be sent counts as missing, so the keychain is tried in that
        // case too.
        m_token = usableToken(stored);
        if (!m_token)
            m_token = usableToken(m_store.migrateFromKeychain());
    }
    Q_EMIT restored();
}

// Returns at once when nothing is being restored. It also returns quietly if the session is gone,
// so a caller must check that for itself.
QCoro::Task<void> LiveSession::ready() {
    QPointer<LiveSession> self(this);
    while (self && self->m_restoring)
        co_await awaitSignal(this, &LiveSession::restored, CancelToken());
}

// Calls still waiting resume when the network manager (a child) takes their replies with it,
// after every QPointer to this session is already cleared; they end without touching it.
LiveSession::~LiveSession() = default;

bool LiveSession::isCookieValue(const QByteArray& value) {
    if (value.isEmpty())
        return false;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // The gaps between the ranges are the four excluded marks: 0x22, 0x2C, 0x3B and 0x5C. Line
        // breaks lie below 0x21, so a value that passes can neither end the cookie nor begin
        // another header.
        const bool octet = c == 0x21 || (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x3A) ||
                           (c >= 0x3C && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
        if (!octet)
            return false;
    }
    return true;
}

// Cookies are read here, when the request is built; a token that changes afterwards does not alter
// a request already made.
QNetworkRequest LiveSession::request(const QByteArray& method, const QString& path,
                                     const QueryItems& query,
                                     const std::optional<QString>& oldToken) const {
    // Strict mode makes a malformed path an invalid URL instead of having Qt repair it. A path
    // with ".." is still a valid URL, hence the separate check of its segments.
    QUrl url(base() + QLatin1Char('/') + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !segmentsAreSound(path))
        throw QuorbError::server(QStringLiteral("Bad address."));
    // `setQuery` replaces the whole query, so it is skipped for an empty list and a query written
    // into `path` survives.
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(encodedQuery(query)), QUrl::StrictMode);

    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeouts.request);
    // The session keeps its cookies itself; nothing is cached; redirects are vetted.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Under this policy Qt holds a redirect back until it is allowed through the reply, so whoever
    // sends the request must also hand the reply to `RedirectGuard::watch`.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader("Accept", "application/json");

    QList<QByteArray> cookies;
    // An `oldToken` that cannot be sent leaves the request without a session cookie; it does not
    // fall back to `m_token`.
    const std::optional<QString> session = oldToken ? usableToken(oldToken) : m_token;
    if (session && isCookieValue(session->toUtf8()))
        cookies.append(sessionCookie + '=' + session->toUtf8());
    if (!oldToken && m_signinToken && isCookieValue(m_signinToken->toUtf8()))
        cookies.append(signinCookie + '=' + m_signinToken->toUtf8());
    // Both cookies share one header, as in "__Host-quorb=abc; __Host-quorb-signin=def"; with
    // neither, the header is left out.
    if (!cookies.isEmpty())
        request.setRawHeader("Cookie", cookies.join("; "));

    if (method == "POST") {
        request.setRawHeader("Origin", base().toUtf8());
        request.setRawHeader("X-Quorb-Request", "1");
        request.setRawHeader("Content-Type", "application/json");
    }
    return request;
}

QCoro::Task<QByteArray> LiveSession::joined(QList<QByteArray> pieces) {
    // Without the empty pieces, a body that came in one piece is recognised below and returned
    // without a copy. An empty list ends as an empty body.
    pieces.removeAll(QByteArray());
    qsizetype size = 0;
    for (const QByteArray& piece : std::as_const(pieces))
        size += piece.size();
    // The lambda holds its own reference to the pieces, so the worker does not depend on this
    // coroutine's frame.
    const auto join = [pieces, size] {
        QByteArray whole;
        whole.reserve(size);
        for (const QByteArray& piece : pieces)
            whole.append(piece);
        return whole;
    };
    if (pieces.size() == 1)
        co_return pieces.first();
    // Copying this much costs the interface thread nothing noticeable.
    constexpr qsizetype small = 256 << 10;
    // Two pieces of 100 KiB are joined right here; four of 256 KiB make 1 MiB and go to the thread
    // pool.
    if (size <= small)
        co_return join();
    // `QPromise` can only be moved, while the pool takes a callable that must be copyable; the
    // shared pointer bridges the two and keeps the promise alive until the worker is done.
    const auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> joining = promise->future();
    QThreadPool::globalInstance()->start([promise, join] {
        promise->start();
        promise->addResult(join());
        promise->finish();
    });
    co_await joining;
    co_return joining.result();
}

QCoro::Task<LiveSession::Reply> LiveSession::send(QNetworkRequest request, QByteArray method,
                                                  QByteArray body, CancelToken cancel) {
    cancel.throwIfCancelled();
    QPointer<LiveSession> self(this);
    // The reply is a child of the manager and dies with the session, so it is held weakly.
    QPointer<QNetworkReply> reply;
    if (method == "GET")
        reply = m_manager->get(request);
    else if (method == "POST")
        reply = m_manager->post(request, body);
    else
        reply = m_manager->sendCustomRequest(request, method, body);
    // Runs on every way out, exceptions included. Deletion is deferred because the coroutine may
    // be resuming from inside one of the reply's own signals.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    const QPointer<RedirectGuard> guard = RedirectGuard::watch(reply, method, m_origin);
    // A successful reply's body is taken in pieces as the network hands it over, and joined
    // away from the interface thread: copied there whole, a body of megabytes would hold it
    // still while its memory fills. The network reads no further ahead than one piece.
    // Redirects and errors are read at the end, where they are told apart.
    constexpr qint64 pieceSize = 256 << 10;
    reply->setReadBufferSize(pieceSize);
    QList<QByteArray> pieces;
    // Context object of the two connections below. It is declared after `pieces` and so destroyed
    // before it, which cuts the connections while the list that a handler refers to still exists.
    QObject watcher;
    QObject::connect(cancel.notifier(), &CancelState::cancelled, &watcher, [reply] {
        if (reply)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &watcher, [reply, &pieces] {
        // The status reads as 0 while it is unknown, so bytes are left in the reply until a 2xx is
        // certain.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            return;
        if (QByteArray piece = reply->read(reply->bytesAvailable()); !piece.isEmpty())
            pieces.append(std::move(piece));
    });

    // `awaitSignal` gets an empty token on purpose: cancelling aborts the reply, the abort emits
    // `finished`, and the check after the wait turns that into `Cancelled`.
    if (!reply->isFinished())
        co_await awaitSignal(reply.data(), &QNetworkReply::finished, CancelToken());
    if (!self || !reply || cancel.isCancelled())
        throw Cancelled{};

    Reply result;
    // For a refused redirect the guard's record stands in for the reply, and the transport check
    // is passed over. `exchange()` then treats its status like that of any other reply.
    if (guard && guard->refused()) {
        result.status = guard->status();
        result.url = guard->url();
        result.headers = guard->headers();
        result.body = guard->body();
        co_return result;
    }
    // Kept as a variant, because `toInt()` would turn a missing status into 0 and hide that no
    // HTTP reply came.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error(), status.isValid()))
        throw transportError(*reply);
    if (!status.isValid())
        throw QuorbError::server(QStringLiteral("No response."));
    result.status = status.toInt();
    // After followed redirects this is the final address, the one `takeCookies()` has to judge.
    result.url = reply->url();
    result.headers = reply->rawHeaderPairs();
    // Picks up what arrived after the last `readyRead`; for a reply outside 2xx it is the whole
    // body.
    pieces.append(reply->readAll());
    result.body = co_await joined(std::move(pieces));
    // Joining a large body may have suspended the coroutine, so both conditions are tested again.
    if (!self || cancel.isCancelled())
        throw Cancelled{};
    co_return result;
}

QCoro::Task<QByteArray> LiveSession::exchange(QNetworkRequest request, QByteArray method,
                                              QByteArray body, CancelToken cancel) {
    QPointer<LiveSession> self(this);
    // Noted before the wait. If `logout()` moves the epoch from 0 to 1 meanwhile, the late reply
    // still returns its body, but its cookies cannot bring the old session back.
    const quint64 epoch = m_epoch;
    const Reply reply =
        co_await send(std::move(request), std::move(method), std::move(body), std::move(cancel));
    if (!self)
        throw Cancelled{};
    // Cookies come before the status because an error reply may change them too, for instance a
    // 401 that expires the session cookie.
    if (epoch == m_epoch)
        takeCookies(reply.url, reply.headers);
    if (reply.status < 200 || reply.status > 299)
        throw failure(reply.status, reply.body);
    co_return reply.body;
}

void LiveSession::takeCookies(const QUrl& url,
                              const QList<QPair<QByteArray, QByteArray>>& headers) {
    if (!RedirectPolicy::trusts(url, m_origin))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto& [name, value] : headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // Qt joins repeated Set-Cookie headers with line breaks, and `parseCookies` takes them
        // apart again. If a name occurs twice, the later cookie wins.
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(value)) {
            // A cookie without an expiry date has an invalid one and counts as live. One that
            // expired in 1970 gives no token, which below clears both the member and the store.
            const bool expired =
                cookie.expirationDate().isValid() && cookie.expirationDate() <= now;
            // A value that cannot be sent back as it is counts as no token.
            const bool live = !expired && isCookieValue(cookie.value());
            const std::optional<QString> token =
                live ? std::optional<QString>(QString::fromLatin1(cookie.value())) : std::nullopt;
            if (cookie.name() == sessionCookie) {
                m_token = token;
                if (m_token)
                    m_store.save(*m_token, m_origin); // leaves an equal stored token untouched
                else
                    m_store.clear(m_origin);
            } else if (cookie.name() == signinCookie) {
                m_signinToken = token;
            }
        }
    }
}

QuorbError LiveSession::failure(int status, const QByteArray& body) const {
    const QJsonObject object = objectOf(body);
    const QJsonValue error = object.value(QLatin1String("error"));
    // Order matters: a 403 means no access whatever its body says, except "bad_origin", which
    // falls through to `rejected`. A missing error field reads as an empty string and so counts as
    // no access.
    if (status == 403 && error.toString() != QLatin1String("bad_origin"))
        return QuorbError::noAccess();
    if (status == 401)
        return QuorbError::notSignedIn();
    const QJsonValue messageValue = object.value(QLatin1String("message"));
    const QString message = messageValue.isString()
                                ? messageValue.toString()
                                : m_origin.host + QStringLiteral(" answered ") +
                                      QString::number(status) + QLatin1Char('.');
    // A 409 with error "taken" and message "In use." becomes `rejected` with both texts; a 502
    // with an HTML body becomes `server` with "<host> answered 502."
    if (error.isString())
        return QuorbError::rejected(error.toString(), message);
    return QuorbError::server(message);
}

QCoro::Task<QByteArray> LiveSession::getImpl(QString path, QueryItems query, CancelToken cancel) {
    // A bad address throws inside the coroutine, so the caller meets it when awaiting the task,
    // not when making the call.
    co_return co_await exchange(request("GET", path, query), "GET", {}, std::move(cancel));
}

QCoro::Task<QByteArray> LiveSession::postImpl(QString path, QJsonObject body, CancelToken cancel) {
    co_return co_await exchange(request("POST", path, {}), "POST",
                                QJsonDocument(body).toJson(QJsonDocument::Compact),
                                std::move(cancel));
}

QCoro::Task<QByteArray> LiveSession::uploadImpl(QString path, QueryItems query, QByteArray data,
                                                CancelToken cancel) {
    QNetworkRequest upload = request("POST", path, query);
    // Replaces the JSON type that `request()` sets for each POST.
    upload.setRawHeader("Content-Type", "application/octet-stream");
    upload.setTransferTimeout(m_timeouts.upload);
    co_return co_await exchange(std::move(upload), "POST", std::move(data), std::move(cancel));
}

// Returns at once and never throws for a bad address: that error, like later ones, reaches the
// consumer through the stream.
LineStream LiveSession::linesImpl(QString path, QueryItems query) {
    QNetworkRequest streamRequest;
    try {
        streamRequest = request("GET", path, query);
    } catch (const QuorbError& error) {
        return LineStream::failed(std::make_exception_ptr(error));
    }
    streamRequest.setRawHeader("Accept", "text/event-stream");
    streamRequest.setTransferTimeout(m_timeouts.request);

    auto [stream, writer] = LineStream::create();
    // State shared by the handlers below; their shared pointers keep it alive for as long as one
    // of them is connected.
    struct Reader {
        LineWriter writer;
        LineSplitter splitter;
        QPointer<LiveSession> session;
        quint64 epoch = 0;
        bool cookiesTaken = false;
        bool stopped = false;
        QByteArray errorBody;
    };
    auto reader = std::make_shared<Reader>();
    reader->writer = writer;
    reader->session = this;
    reader->epoch = m_epoch;

    QNetworkReply* reply = m_manager->get(streamRequest);
    const QPointer<RedirectGuard> guard = RedirectGuard::watch(reply, "GET", m_origin);
    const QPointer<QNetworkReply> replyRef(reply);

    const auto takeCookies = [reader](const QUrl& url, const auto& headers) {
        // Several signals offer the same headers, and the first offer settles it, so a token
        // changed later in a long stream is not overwritten by the stream's old cookies.
        if (reader->cookiesTaken)
            return;
        reader->cookiesTaken = true;
        if (reader->session && reader->session->m_epoch == reader->epoch)
            reader->session->takeCookies(url, headers);
    };
    const auto statusOf = [](QNetworkReply* r) {
        return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };

    // The consumer stopped or dropped the stream: the transfer ends at once.
    writer.onTermination([reader, replyRef] {
        // Set before the abort, which emits `finished`: the handler there must find the flag and
        // leave the stream alone.
        reader->stopped = true;
        if (replyRef && !replyRef->isFinished())
            replyRef->abort();
    });

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [=] {
        const int status = statusOf(reply);
        // The head of a redirect being followed is not the final reply.
        if (status >= 200 && (status < 300 || status >= 400))
            takeCookies(reply->url(), reply->rawHeaderPairs());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [=] {
        const int status = statusOf(reply);
        // An error body is no event stream; it is gathered whole, so that `failure()` can parse it
        // once the transfer ends.
        if (status < 200 || status > 299) {
            reader->errorBody += reply->readAll();
            return;
        }
        takeCookies(reply->url(), reply->rawHeaderPairs());
        for (const QString& line : reader->splitter.feed(reply->readAll())) {
            // The consumer may stop between two lines of one chunk. Empty lines, which separate
            // events, are not passed on.
            if (reader->writer.isStopped())
                return;
            if (!line.isEmpty())
                reader->writer.yield(line);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        reply->deleteLater();
        if (reader->stopped)
            return;
        const auto fail = [&](auto error) {
            reader->writer.fail(std::make_exception_ptr(std::move(error)));
        };
        const auto mapped = [&](int status, const QByteArray& body) {
            if (reader->session)
                fail(reader->session->failure(status, body));
            else
                fail(QuorbError::server(QStringLiteral("Signed out.")));
        };
        // The same order as in `send()`: refused redirect, transport error, missing status, then
        // the status itself.
        if (guard && guard->refused()) {
            takeCookies(guard->url(), guard->headers());
            mapped(guard->status(), guard->body());
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportError(reply->error(), status.isValid())) {
            fail(transportError(*reply));
            return;
        }
        if (!status.isValid()) {
            fail(QuorbError::server(QStringLiteral("No response.")));
            return;
        }
        takeCookies(reply->url(), reply->rawHeaderPairs());
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            mapped(code, reader->errorBody + reply->readAll());
            return;
        }
        QStringList lines = reader->splitter.feed(reply->readAll());
        // Flushes a last line that came without a line break; it must follow the final `feed()`.
        lines += reader->splitter.finish();
        for (const QString& line : lines) {
            if (!line.isEmpty())
                reader->writer.yield(line);
        }
        reader->writer.finish();
    });
    // The session went away and took the transfer with it.
    QObject::connect(reply, &QObject::destroyed, [reader] {
        reader->writer.fail(
            std::make_exception_ptr(QuorbError::server(QStringLiteral("Signed out."))));
    });
    // `stream` is a structured binding, which a return statement does not move by itself.
    return std::move(stream);
}

QCoro::Task<LoginResult> LiveSession::login(QString username, QString password) {
    QPointer<LiveSession> self(this);
    // A sign-in may ask the secret store again, though the user declined it before.
    m_store.signingIn();
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("password"), password}};
    const QJsonObject reply = objectOf(co_await post(QStringLiteral("account/api/login"), body));
    if (!self)
        throw Cancelled{};
    const QJsonValue pending = reply.value(QLatin1String("pending"));
    // Only a real boolean `true` counts as pending. The sign-in cookie taken from this reply then
    // identifies the attempt in `signinStatus()`.
    if (pending.isBool() && pending.toBool()) {
        const QJsonValue code = reply.value(QLatin1String("code"));
        co_return LoginResult::pending(code.isString() ? code.toString() : QString());
    }
    // `exchange()` takes the cookies before it hands back the body, so a token sent with this
    // reply is already in place. After a `logout()` during the wait there is none, and the sign-in
    // fails here.
    if (!m_token)
        throw QuorbError::server(QStringLiteral("Signed in, but no session came back."));
    co_return LoginResult::signedIn();
}

QCoro::Task<SigninState> LiveSession::signinStatus() {
    QPointer<LiveSession> self(this);
    const QJsonObject reply =
        objectOf(co_await post(QStringLiteral("account/api/signin/status"), QJsonObject()));
    if (!self)
        throw Cancelled{};
    const QString state = reply.value(QLatin1String("state")).toString();
    if (state == QLatin1String("pending"))
        co_return SigninState::pending;
    // An approval counts only with a session token in hand. Without one, and for a missing or
    // unknown state, the sign-in is reported as expired.
    if (state == QLatin1String("approved"))
        co_return m_token ? SigninState::approved : SigninState::expired;
    if (state == QLatin1String("denied"))
        co_return SigninState::denied;
    co_return SigninState::expired;
}

QCoro::Task<Account> LiveSession::account() {
    QPointer<LiveSession> self(this);
    const quint64 epoch = m_epoch;
    const QJsonObject me = objectOf(co_await get(QStringLiteral("account/api/me")));
    if (!self)
        throw Cancelled{};
    std::optional<Account> account = Account::fromUser(me.value(QLatin1String("user")), base());
    if (!account) {
        // No usable account behind this session: forget it (unless a sign-out already did).
        if (epoch == m_epoch) {
            m_token.reset();
            m_store.clear(m_origin);
        }
        throw QuorbError::notSignedIn();
    }
    // The service has just accepted the token: only now may it go to the secret store.
    if (epoch == m_epoch && m_token)
        m_store.accepted(*m_token, m_origin);
    QByteArray apps;
    // The account is already complete here; only cancellation, which includes the loss of the
    // session, may still make the call fail.
    try {
        apps = co_await get(QStringLiteral("account/api/apps"));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        co_return *account; // the app list is a bonus: its failure keeps the flags' apps
    }
    if (!self)
        throw Cancelled{};
    const QJsonDocument document = QJsonDocument::fromJson(apps);
    QJsonValue value;
    // The list may come bare or inside an object. Anything else leaves a null value for
    // `appsFrom`, and without a result the apps from the user record stay.
    if (document.isObject())
        value = document.object();
    else if (document.isArray())
        value = document.array();
    if (const auto set = Account::appsFrom(value))
        account->apps = *set;
    co_return *account;
}

void LiveSession::logout() {
    // Copied first, since the members are emptied before the farewell request is built. Locally
    // the sign-out is complete before anything is sent and does not depend on the network.
    const std::optional<QString> old = m_token;
    m_token.reset();
    m_signinToken.reset();
    // Makes `restore()`, `exchange()`, `account()` and open streams that began earlier leave the
    // token and the store alone.
    ++m_epoch;
    m_store.clear(m_origin);
    if (!old)
        return;
    // Tell the service in the background, with the old session cookie alone; the reply is
    // neither read nor allowed to set cookies.
    QNetworkRequest goodbye;
    try {
        goodbye = request("POST", QStringLiteral("account/api/logout"), {}, old);
    } catch (const QuorbError&) {
        return;
    }
    QNetworkReply* reply = m_manager->post(goodbye, QByteArray("{}"));
    RedirectGuard::watch(reply, "POST", m_origin);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace quorb
