#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "OutboxItem.h"
#include "SConversation.h"
#include "SHistory.h"
#include "SInvite.h"
#include "SMessage.h"
#include "SPerson.h"
#include "SSnapshot.h"
#include "Seen.h"
#include "ServiceOrigin.h"
#include "SocialCalls.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorb::messages {

// The Messages state of one screen and the sync engine that keeps it in step with the service by
// polling: full refreshes from the snapshot, incremental ticks over the events feed, presence,
// history pages; sending through the outbox; delivered and read marks, typing signals and the
// friend and invitation actions. Every change signal fires only on a real change. Main thread.
class MessagesModel : public QObject {
    Q_OBJECT
public:
    // What the model needs of the world besides the service, injectable for tests.
    struct Environment {
        // Wall-clock seconds since 1970.
        std::function<double()> now;
        // The sync loop's short waits.
        SleepFn sleep;
        // Whether the application is the active one (acknowledgements, typing, the poll rate).
        std::function<bool()> isActive;
        // Opens a link in the user's browser.
        std::function<void(const QUrl&)> openUrl;
        // The service's site: accepted invitations open pages under it.
        ServiceOrigin origin;

        // The wall clock and the continuous clock's sleep; always active; opens nothing. The
        // screen supplies the application's activity and the browser.
        static Environment system();
    };

    // `signedOut` runs when the service says the session has ended. With `persist` the outbox is
    // mirrored into the user's outbox file.
    MessagesModel(SocialCalls calls, std::function<void()> signedOut, bool persist,
                  Environment environment = Environment::system(), QObject* parent = nullptr);
    // Ends `run()` and every call in flight.
    ~MessagesModel() override;

    const std::optional<SPerson>& me() const { return m_me; }
    const QList<SConversation>& conversations() const { return m_conversations; }
    const QList<SPerson>& friends() const { return m_friends; }
    const QList<SPerson>& incoming() const { return m_incoming; }
    const QList<SPerson>& outgoing() const { return m_outgoing; }
    const QList<SInvite>& invites() const { return m_invites; }
    const QHash<QString, Seen>& seen() const { return m_seen; }
    const QMap<QString, double>& typing() const { return m_typing; }
    const QHash<QString, QList<SMessage>>& threads() const { return m_threads; }
    const QHash<QString, bool>& more() const { return m_more; }
    const QList<OutboxItem>& outbox() const { return m_outbox; }
    bool loaded() const { return m_loaded; }
    bool reconnecting() const { return m_reconnecting; }
    const QSet<QString>& busy() const { return m_busy; }
    const std::optional<QString>& open() const { return m_open; }
    const std::optional<SMessage>& replyingTo() const { return m_replyingTo; }
    const std::optional<QString>& error() const { return m_error; }

    // Opening another conversation clears the reply target, loads its newest page and pulls the
    // next sync cycle forward; the same value does nothing.
    void setOpen(std::optional<QString> id);
    void setReplyingTo(std::optional<SMessage> message);
    void setError(std::optional<QString> error);

    // The sync loop; returns when `cancel` fires, the model goes away or the session ends.
    QCoro::Task<void> run(CancelToken cancel = {});
    // The next sync cycle starts within one short wait.
    void wake();
    // When the next sync cycle starts, in wall-clock seconds since 1970.
    double due() const { return m_due; }

    // The newest page of a conversation, merged into its thread. Throws what the call throws.
    QCoro::Task<void> loadLatest(QString id);
    // The page before the oldest loaded message; trouble shows in `error`.
    QCoro::Task<void> loadOlder(QString id);

    std::optional<SConversation> conversation(const QString& id) const;
    // The thread with the conversation's unconfirmed outbox entries after it.
    QList<SMessage> shown(const QString& id) const;
    bool isTyping(const QString& id) const;
    // Returns once the peer no longer counts as typing in `id` by the clock: at its expiry,
    // however often the service repeats an entry; at once when it is not typing. Throws
    // `Cancelled` when `cancel` fires or the model goes away.
    QCoro::Task<void> typingEnds(QString id, CancelToken cancel);
    // The display name of a subject: mine, a friend's, a conversation peer's, else "Someone".
    QString name(const QString& subject) const;

    // Queues the draft in the open conversation; false when nothing was queued.
    bool send(const QString& text);
    // Delivers the outbox, one entry at a time.
    QCoro::Task<void> flush();
    void retry(const QString& clientId);
    void discard(const QString& clientId);
    std::optional<QString> outboxError(const QString& clientId) const;

    // The draft changed: tells the service the user is typing, at most once every 4 seconds.
    void typed(const QString& text);

    QCoro::Task<void> answerRequest(SPerson person, bool accept);
    QCoro::Task<void> cancelRequest(SPerson person);
    QCoro::Task<void> answerInvite(SInvite invite, bool accept);
    // Opens the friend's conversation, starting one when there is none.
    QCoro::Task<void> message(SPerson person);

    // The page an accepted invitation opens: `url` under the service's site, only when it stays
    // an https page of the game section on the service's own host and port.
    static std::optional<QUrl> invitePage(const ServiceOrigin& origin, const QString& url);

Q_SIGNALS:
    void meChanged();
    void conversationsChanged();
    void friendsChanged();
    void incomingChanged();
    void outgoingChanged();
    void invitesChanged();
    void seenChanged();
    void typingChanged();
    void threadsChanged();
    void moreChanged();
    void outboxChanged();
    void loadedChanged();
    void reconnectingChanged();
    void busyChanged();
    void openChanged();
    void replyingToChanged();
    void errorChanged();

private:
    template <class T> void assign(T& field, T value, void (MessagesModel::*signal)());

    QCoro::Task<void> loop(CancelToken cancel);
    QCoro::Task<void> refresh(CancelToken cancel);
    QCoro::Task<void> tick(CancelToken cancel);
    QCoro::Task<SSnapshot> snapshot(CancelToken cancel);
    QCoro::Task<void> refreshSeen(CancelToken cancel);
    QCoro::Task<void> loadLatest(QString id, CancelToken cancel);
    QCoro::Task<void> acknowledge(CancelToken cancel);
    QCoro::Task<void> flush(CancelToken cancel);
    QCoro::Task<void> afterSend(QString conversationId);
    QCoro::Task<void> openReaction(QString id);
    QCoro::Task<QByteArray> command(QJsonObject body, QString clientId, CancelToken cancel);
    // Posts a command whose outcome does not matter.
    QCoro::Task<void> signal(QJsonObject body);
    using Work = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> act(QString key, Work work);
    // Whether a conversation's newest page joins the thread kept for it without a gap.
    static bool reachesBack(const SHistory& page, const QList<SMessage>& thread);
    void settle(const QString& id);
    void save();
    void setOutbox(QList<OutboxItem> outbox);
    OutboxItem* entry(const QString& clientId);
    void setThread(const QString& id, QList<SMessage> thread);
    void setMore(const QString& id, bool more);
    double now() const { return m_env.now(); }
    QString mySubject() const;
    static QString freshId();

    // Observable state.
    std::optional<SPerson> m_me;
    QList<SConversation> m_conversations;
    QList<SPerson> m_friends;
    QList<SPerson> m_incoming;
    QList<SPerson> m_outgoing;
    QList<SInvite> m_invites;
    QHash<QString, Seen> m_seen;
    QMap<QString, double> m_typing;
    QHash<QString, QList<SMessage>> m_threads;
    QHash<QString, bool> m_more;
    QList<OutboxItem> m_outbox;
    bool m_loaded = false;
    bool m_reconnecting = false;
    QSet<QString> m_busy;
    std::optional<QString> m_open;
    std::optional<SMessage> m_replyingTo;
    std::optional<QString> m_error;

    SocialCalls m_calls;
    std::function<void()> m_signedOut;
    bool m_persist = false;
    Environment m_env;
    std::optional<QString> m_epoch;
    qint64 m_cursor = 0;
    double m_due;
    double m_seenAt;
    QHash<QString, double> m_typingSent;
    QHash<QString, qint64> m_seenSent;
    QHash<QString, qint64> m_deliveredSent;
    bool m_flushing = false;
    // Ends of typing sent and not yet answered: no message goes out before them.
    int m_typingStops = 0;
    QSet<QString> m_olderLoading;
    // Cancelled in the destructor: ends the loop and every call in flight.
    CancelToken m_alive;
};

} // namespace quorb::messages
