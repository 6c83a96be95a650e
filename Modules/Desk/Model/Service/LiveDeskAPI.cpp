#include "LiveDeskAPI.h"

#include "DecodeError.h"
#include "JsonReader.h"
#include "PathSegment.h"
#include "QuorbError.h"
#include "WallClock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <variant>

namespace quorb::desk {

using namespace json;

namespace {

QueryItems sinceQuery(const std::optional<QString>& since) {
    QueryItems query;
    if (since)
        query.append(QueryItem{QStringLiteral("since"), *since});
    return query;
}

// Hands the stream's lines to the consumer as batches until the lines end, fail, or the
// consumer stops (which cancels `cancel`).
QCoro::Task<void> readBatches(LineStream lines, DeskEventWriter out, CancelToken cancel) {
    try {
        while (true) {
            const std::optional<QString> line = co_await lines.next(cancel);
            if (!line) {
                out.finish();
                co_return;
            }
            if (auto batch = LiveDeskAPI::batchFromLine(*line))
                out.yield(std::move(*batch));
        }
    } catch (...) {
        // After a stop the writer ignores this; otherwise it is the line sequence's own failure.
        out.fail(std::current_exception());
    }
}

// The UTF-8 form of `text`, built in `buffer` to reuse its memory from line to line. Most
// lines are plain ASCII, which needs no more than narrowing each character.
const QByteArray& utf8Into(QByteArray& buffer, QStringView text) {
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    char16_t bits = 0;
    for (qsizetype i = 0; i < size; ++i)
        bits |= chars[i];
    if (bits >= 0x80) {
        buffer = text.toUtf8();
        return buffer;
    }
    buffer.resize(size);
    char* out = buffer.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(chars[i]);
    return buffer;
}

using PageOrError = std::variant<ConversationPage, std::exception_ptr>;

// Exceptions do not cross QtConcurrent; the error travels as a value instead.
PageOrError decodePage(const QByteArray& bytes) {
    try {
        return ConversationPage::decode(bytes);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

LiveDeskAPI::LiveDeskAPI(QuorbSession& session, QObject* parent)
    : DeskAPI(parent)
    , m_session(session) {}

LiveDeskAPI::Out LiveDeskAPI::Out::fromJson(const QJsonValue& value) {
    constexpr QLatin1StringView record("upload reply");
    return Out{requiredString(object(value, record), QLatin1StringView("path"), record)};
}

LiveDeskAPI::Paths LiveDeskAPI::Paths::fromJson(const QJsonValue& value) {
    constexpr QLatin1StringView record("paths reply");
    const QJsonArray array =
        requiredArray(object(value, record), QLatin1StringView("paths"), record);
    Paths p;
    p.paths.reserve(array.size());
    for (const auto& path : array) {
        if (!path.isString())
            fail(record, QLatin1StringView("paths"), QLatin1StringView("holds a non-text"));
        p.paths.append(path.toString());
    }
    return p;
}

std::optional<DeskEvents> LiveDeskAPI::batchFromLine(const QString& line) {
    static const QLatin1StringView prefix("data:");
    if (!line.startsWith(prefix))
        return std::nullopt;
    qsizetype start = prefix.size();
    while (start < line.size() && line.at(start) == QLatin1Char(' '))
        ++start;
    const QStringView data = QStringView(line).mid(start);
    if (auto batch = DeskEvents::quickDecode(data))
        return batch;
    // One buffer per thread; a rare huge line must not keep its memory for good.
    thread_local QByteArray buffer;
    std::optional<DeskEvents> batch;
    try {
        batch = DeskEvents::decode(utf8Into(buffer, data));
    } catch (const DecodeError&) {
    }
    if (buffer.capacity() > 64 * 1024)
        buffer = QByteArray();
    return batch;
}

QCoro::Task<ConversationPage> LiveDeskAPI::conversationImpl(std::optional<QString> before,
                                                            CancelToken cancel) {
    QueryItems query{{QStringLiteral("limit"), QString::number(ConversationPage::limit)},
                     {QStringLiteral("activity"), QStringLiteral("1")}};
    if (before)
        query.append(QueryItem{QStringLiteral("before"), *before});
    const QByteArray bytes =
        co_await m_session.get(QStringLiteral("desk/api/conversation"), std::move(query), cancel);

    // The largest reply: decode it on a worker and come back here for the result. The future
    // is a named local: g++ 12 destroys a lambda temporary inside co_await twice.
    QFuture<PageOrError> decoding = QtConcurrent::run(decodePage, bytes);
    PageOrError result = co_await decoding;
    if (auto* error = std::get_if<std::exception_ptr>(&result))
        std::rethrow_exception(*error);
    co_return std::get<ConversationPage>(std::move(result));
}

QCoro::Task<DeskEvents> LiveDeskAPI::eventsImpl(std::optional<QString> since, CancelToken cancel) {
    const QByteArray bytes =
        co_await m_session.get(QStringLiteral("desk/api/events"), sinceQuery(since), cancel);
    co_return DeskEvents::decode(bytes);
}

DeskEventStream LiveDeskAPI::streamImpl(std::optional<QString> since) {
    LineStream lines = m_session.lines(QStringLiteral("desk/api/stream"), sinceQuery(since));
    auto [stream, writer] = DeskEventStream::create();
    const CancelToken cancel;
    writer.onTermination([cancel] { cancel.cancel(); });
    // Runs on by itself; the consumer's stop cancels it, which also stops the lines.
    readBatches(std::move(lines), writer, cancel);
    return std::move(stream);
}

QCoro::Task<SendReceipt> LiveDeskAPI::sendImpl(QString text, std::optional<QString> replyTo,
                                               std::optional<QString> clientId, bool interrupt,
                                               CancelToken cancel) {
    QJsonObject body{{QStringLiteral("text"), text}};
    if (replyTo)
        body.insert(QStringLiteral("reply_to"), *replyTo);
    if (clientId)
        body.insert(QStringLiteral("client_id"), *clientId);
    if (interrupt)
        body.insert(QStringLiteral("interrupt"), true);
    const QByteArray bytes =
        co_await m_session.post(QStringLiteral("desk/api/message"), std::move(body), cancel);
    try {
        co_return SendReceipt::decode(bytes);
    } catch (const DecodeError&) {
        // The message went through; an unreadable answer must not make it look failed.
        co_return SendReceipt{QStringLiteral("sent-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                              WallClock::now(), false};
    }
}

QCoro::Task<void> LiveDeskAPI::changeQueuedImpl(QString id, QueuedAction action,
                                                std::optional<QString> text, CancelToken cancel) {
    const QString encoded = segment(id);
    // An id with no segment would address the queue itself; send nothing.
    if (encoded.isEmpty())
        throw QuorbError::server(QStringLiteral("Bad address."));
    QJsonObject body{{QStringLiteral("action"), rawValue(action)}};
    if (text)
        body.insert(QStringLiteral("text"), *text);
    co_await m_session.post(QStringLiteral("desk/api/queued/") + encoded, std::move(body), cancel);
}

QCoro::Task<QString> LiveDeskAPI::uploadImpl(QByteArray data, QString name, CancelToken cancel) {
    // Queries built before the await: g++ 12 cannot hold a braced list across one.
    QueryItems query{QueryItem{QStringLiteral("name"), std::move(name)}};
    const QByteArray bytes = co_await m_session.upload(QStringLiteral("desk/api/upload"),
                                                       std::move(query), std::move(data), cancel);
    co_return Out::fromJson(parse(bytes)).path;
}

QCoro::Task<QStringList> LiveDeskAPI::pathsImpl(QString query, CancelToken cancel) {
    QueryItems items{QueryItem{QStringLiteral("q"), std::move(query)}};
    const QByteArray bytes =
        co_await m_session.get(QStringLiteral("desk/api/paths"), std::move(items), cancel);
    co_return Paths::fromJson(parse(bytes)).paths;
}

QCoro::Task<QList<DeskSession>> LiveDeskAPI::sessionsImpl(CancelToken cancel) {
    const QByteArray body =
        co_await m_session.get(QStringLiteral("desk/api/sessions"), {}, std::move(cancel));
    co_return DeskSession::decodeList(body);
}

QCoro::Task<ConversationPage> LiveDeskAPI::sessionConversationImpl(QString name,
                                                                   CancelToken cancel) {
    QueryItems query{QueryItem{QStringLiteral("limit"), QString::number(sessionPageLimit)}};
    const QString path =
        QStringLiteral("desk/api/sessions/") + segment(name) + QStringLiteral("/conversation");
    const QByteArray bytes = co_await m_session.get(path, std::move(query), std::move(cancel));
    QFuture<PageOrError> decoding = QtConcurrent::run(decodePage, bytes);
    PageOrError result = co_await decoding;
    if (auto* error = std::get_if<std::exception_ptr>(&result))
        std::rethrow_exception(*error);
    co_return std::get<ConversationPage>(std::move(result));
}

QCoro::Task<QList<DeskSkill>> LiveDeskAPI::skillsImpl(CancelToken cancel) {
    const QByteArray body =
        co_await m_session.get(QStringLiteral("desk/api/commands"), {}, std::move(cancel));
    co_return DeskSkill::decodeCatalogue(body);
}

QCoro::Task<DeskUsage> LiveDeskAPI::usageImpl(CancelToken cancel) {
    const QByteArray body =
        co_await m_session.get(QStringLiteral("desk/api/usage"), {}, std::move(cancel));
    co_return DeskUsage::decode(body);
}

} // namespace quorb::desk
