#pragma once

#include "Cancellation.h"
#include "ConversationPage.h"
#include "DeskEventStream.h"
#include "DeskEvents.h"
#include "DeskSession.h"
#include "DeskSkill.h"
#include "DeskUsage.h"
#include "QueuedAction.h"
#include "SendReceipt.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorb {
class QuorbSession;
}

namespace quorb::desk {

// The Desk service: the one road from the Desk module to the service (the lead conversation, the
// agent sessions, the skills catalogue and the usage reading). Implemented by the live client
// over the session and by the offline service, chosen once by `forSession`; the records only
// decode. Keeps no state of its own.
//
// Every operation is called on the main thread and resumes there. The asynchronous ones throw
// what the service reports (`QuorbError`, `TransportError`, `DecodeError` for a reply that
// does not decode) and `Cancelled` when `cancel` fires; an implementation passes `cancel` to
// every wait. `stream()` returns at once; its work starts immediately and stops when the
// returned stream is stopped or dropped. Reconnecting after a stream ends is the caller's call.
//
// Implementations override the protected `...Impl` functions.
class DeskAPI : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The service for `session`: the offline one (with 120 sample messages) on the offline
    // session, else the live client over it. The session must outlive the service.
    static std::shared_ptr<DeskAPI> forSession(QuorbSession& session);

    // The newest page when `before` is absent, else the page of messages older than that id.
    QCoro::Task<ConversationPage> conversation(std::optional<QString> before,
                                               CancelToken cancel = {}) {
        return conversationImpl(std::move(before), std::move(cancel));
    }
    // One batch after the cursor (a long poll).
    QCoro::Task<DeskEvents> events(std::optional<QString> since, CancelToken cancel = {}) {
        return eventsImpl(std::move(since), std::move(cancel));
    }
    // Batches after the cursor as they come.
    DeskEventStream stream(std::optional<QString> since) { return streamImpl(std::move(since)); }
    QCoro::Task<SendReceipt> send(QString text, std::optional<QString> replyTo = {},
                                  std::optional<QString> clientId = {}, bool interrupt = false,
                                  CancelToken cancel = {}) {
        return sendImpl(std::move(text), std::move(replyTo), std::move(clientId), interrupt,
                        std::move(cancel));
    }
    QCoro::Task<void> changeQueued(QString id, QueuedAction action,
                                   std::optional<QString> text = {}, CancelToken cancel = {}) {
        return changeQueuedImpl(std::move(id), action, std::move(text), std::move(cancel));
    }
    // Stores a file; answers the path the service keeps it under.
    QCoro::Task<QString> upload(QByteArray data, QString name, CancelToken cancel = {}) {
        return uploadImpl(std::move(data), std::move(name), std::move(cancel));
    }
    // Candidate paths for the text after "@", in the service's order.
    QCoro::Task<QStringList> paths(QString query, CancelToken cancel = {}) {
        return pathsImpl(std::move(query), std::move(cancel));
    }
    // The agent sessions, in the service's order.
    QCoro::Task<QList<DeskSession>> sessions(CancelToken cancel = {}) {
        return sessionsImpl(std::move(cancel));
    }
    // The newest messages of one agent session's conversation (at most `sessionPageLimit`).
    QCoro::Task<ConversationPage> sessionConversation(QString name, CancelToken cancel = {}) {
        return sessionConversationImpl(std::move(name), std::move(cancel));
    }
    static constexpr int sessionPageLimit = 100;
    // The catalogue of commands and skills, in the service's order; one bad entry fails it.
    QCoro::Task<QList<DeskSkill>> skills(CancelToken cancel = {}) {
        return skillsImpl(std::move(cancel));
    }
    // One reading of the account's weekly usage.
    QCoro::Task<DeskUsage> usage(CancelToken cancel = {}) { return usageImpl(std::move(cancel)); }

protected:
    virtual QCoro::Task<ConversationPage> conversationImpl(std::optional<QString> before,
                                                           CancelToken cancel) = 0;
    virtual QCoro::Task<DeskEvents> eventsImpl(std::optional<QString> since,
                                               CancelToken cancel) = 0;
    virtual DeskEventStream streamImpl(std::optional<QString> since) = 0;
    virtual QCoro::Task<SendReceipt> sendImpl(QString text, std::optional<QString> replyTo,
                                              std::optional<QString> clientId, bool interrupt,
                                              CancelToken cancel) = 0;
    virtual QCoro::Task<void> changeQueuedImpl(QString id, QueuedAction action,
                                               std::optional<QString> text, CancelToken cancel) = 0;
    virtual QCoro::Task<QString> uploadImpl(QByteArray data, QString name, CancelToken cancel) = 0;
    virtual QCoro::Task<QStringList> pathsImpl(QString query, CancelToken cancel) = 0;
    virtual QCoro::Task<QList<DeskSession>> sessionsImpl(CancelToken cancel) = 0;
    virtual QCoro::Task<ConversationPage> sessionConversationImpl(QString name,
                                                                  CancelToken cancel) = 0;
    virtual QCoro::Task<QList<DeskSkill>> skillsImpl(CancelToken cancel) = 0;
    virtual QCoro::Task<DeskUsage> usageImpl(CancelToken cancel) = 0;
};

} // namespace quorb::desk
