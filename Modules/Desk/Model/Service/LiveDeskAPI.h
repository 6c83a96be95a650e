#pragma once

#include "DeskAPI.h"
#include "QuorbSession.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorb::desk {

// The Desk service over the service session: one session call per operation, adding only
// path, query and body. Errors from the session pass through unchanged. The session must
// outlive this object.
class LiveDeskAPI final : public DeskAPI {
    Q_OBJECT
public:
    explicit LiveDeskAPI(QuorbSession& session, QObject* parent = nullptr);

    // The reply of an upload.
    struct Out {
        QString path;
        static Out fromJson(const QJsonValue& value);
    };
    // The reply of a path lookup.
    struct Paths {
        QStringList paths;
        static Paths fromJson(const QJsonValue& value);
    };

    // One line of the event stream: the batch of a "data:" line, or nothing for any other line
    // and for a data line that holds no valid batch.
    static std::optional<DeskEvents> batchFromLine(const QString& line);

protected:
    QCoro::Task<ConversationPage> conversationImpl(std::optional<QString> before,
                                                   CancelToken cancel) override;
    QCoro::Task<DeskEvents> eventsImpl(std::optional<QString> since, CancelToken cancel) override;
    DeskEventStream streamImpl(std::optional<QString> since) override;
    QCoro::Task<SendReceipt> sendImpl(QString text, std::optional<QString> replyTo,
                                      std::optional<QString> clientId, bool interrupt,
                                      CancelToken cancel) override;
    QCoro::Task<void> changeQueuedImpl(QString id, QueuedAction action, std::optional<QString> text,
                                       CancelToken cancel) override;
    QCoro::Task<QString> uploadImpl(QByteArray data, QString name, CancelToken cancel) override;
    QCoro::Task<QStringList> pathsImpl(QString query, CancelToken cancel) override;
    QCoro::Task<QList<DeskSession>> sessionsImpl(CancelToken cancel) override;
    QCoro::Task<ConversationPage> sessionConversationImpl(QString name,
                                                          CancelToken cancel) override;
    QCoro::Task<QList<DeskSkill>> skillsImpl(CancelToken cancel) override;
    QCoro::Task<DeskUsage> usageImpl(CancelToken cancel) override;

private:
    QuorbSession& m_session;
};

} // namespace quorb::desk
