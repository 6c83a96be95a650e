#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "DeskAPI.h"
#include "DeskMessage.h"
#include "DeskState.h"
#include "DeskTimeline.h"
#include "DeskTodo.h"
#include "DeskWorking.h"
#include "ListChange.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorb::desk {

class DeskCache;
class DeskSkills;

// The conversation behind one Desk screen: the message timeline and the lead's reported state,
// kept in step with the service by `run()` (a first page, then the event stream, else the long
// poll, with backoff after failures), and the user's operations on it: sending, editing queued
// messages, paging back and clearing the view. Every change signal fires only on a real change.
// Main thread only.
//
// The timeline changes in place. `timelineChanged` tells what changed, by message key, as one
// `ListChange` (ListChange.h) per turn of the event loop: everything that happened to the
// timeline since the last signal, summed, from the list as it stood at that signal to the list
// `timeline()` holds when this one arrives. A view keyed by `DeskMessage::key` follows it without
// reading the whole list; positions come from `timeline().position(key)`. A change that comes
// to nothing (a repeated batch or page, a local copy that came and went within one turn) sends
// no signal. The other fields signal at once.
class DeskModel : public QObject {
    Q_OBJECT
public:
    // Wall-clock time in seconds since 1970.
    using NowFn = std::function<double()>;

    // The wall clock (message times, ageing, the cache-write throttle) and the monotonic wait of
    // the cache write, apart from the run loop's `sleep` so that the loop's pauses never hold up
    // or hurry a write.
    struct Clock {
        NowFn now;
        SleepFn sleep;
        static Clock system();
    };

    // `me` is the user's own speaker name: the speaker of local copies, the name of the page
    // cache and the key of the draft. `signedOut` runs when a call reports that the session has
    // ended. With a `cache` (which must outlive the model), the page cache is read at once and
    // written after changes. `skills` tells skill commands apart when sending (none: no text is
    // a skill command).
    DeskModel(std::shared_ptr<DeskAPI> api, QString me, std::function<void()> signedOut,
              DeskCache* cache, SleepFn sleep = ContinuousClock::sleeper(),
              DeskSkills* skills = nullptr, Clock clock = Clock::system(),
              QObject* parent = nullptr);
    // Ends `run()` and paging; sends run on to their end.
    ~DeskModel() override;

    DeskAPI& api() const { return *m_api; }
    // The same service, for calls that may outlive the model.
    const std::shared_ptr<DeskAPI>& sharedApi() const { return m_api; }
    // The catalogue given at construction, if any.
    DeskSkills* skills() const { return m_skills; }
    const QString& me() const { return m_me; }

    const DeskTimeline& timeline() const { return m_timeline; }
    bool more() const { return m_more; }
    DeskState state() const { return m_state; }
    const std::optional<QString>& error() const { return m_error; }
    bool loadingOlder() const { return m_loadingOlder; }
    const std::optional<QString>& leadModel() const { return m_leadModel; }
    const std::optional<QString>& leadEffort() const { return m_leadEffort; }
    const std::optional<DeskWorking>& working() const { return m_working; }
    const QList<DeskTodo>& todos() const { return m_todos; }
    bool live() const { return m_live; }
    const std::optional<QString>& clearedAfter() const { return m_clearedAfter; }
    const std::optional<DeskMessage>& replyingTo() const { return m_replyingTo; }
    void setReplyingTo(std::optional<DeskMessage> message);
    const std::optional<DeskMessage>& editingQueued() const { return m_editingQueued; }
    void setEditingQueued(std::optional<DeskMessage> message);
    // Incoming messages counted since the model was made; never reset.
    int arrivals() const { return m_arrivals; }
    // Receives each batch of newly arrived lead messages.
    void setOnClaude(std::function<void(const QList<DeskMessage>&)> onClaude);

    // What the message list shows: the timeline after `clearedAfter`, without queued messages.
    QList<DeskMessage> shown() const;
    // The text of the newest own message that is neither queued nor an activity record.
    std::optional<QString> lastOwnText() const;

    // Follows the service until `cancel` fires or the model goes away. Never throws.
    QCoro::Task<void> run(CancelToken cancel = {});

    // Sends the trimmed text, or, while a queued message is being edited, makes it that
    // message's text. True when there was nothing to send or the service took it. The call
    // runs to its end even when the model goes away first.
    QCoro::Task<bool> send(QString text, bool interrupt);
    // Fetches the page before the oldest held message, unless one is being fetched or none is
    // left.
    QCoro::Task<void> loadOlder();
    // Hides everything up to the newest settled message.
    void clearView();

    // Shows a failure, signs out on an ended session, ignores a cancellation.
    void fail(std::exception_ptr error);

Q_SIGNALS:
    void timelineChanged(const quorb::ListChange& change);
    void moreChanged();
    void stateChanged();
    void errorChanged();
    void loadingOlderChanged();
    void leadModelChanged();
    void leadEffortChanged();
    void workingChanged();
    void todosChanged();
    void liveChanged();
    void clearedAfterChanged();
    void replyingToChanged();
    void editingQueuedChanged();
    void arrivalsChanged();

private:
    struct Loop;

    QCoro::Task<void> reload(bool merge, CancelToken cancel);
    void take(const DeskEvents& batch);
    void lead(const std::optional<QString>& model, const std::optional<QString>& effort);
    void arrived(const QList<DeskMessage>& messages);
    void save();
    QCoro::Task<void> saveLater(double delay);
    QCoro::Task<void> loop(Loop& loop, CancelToken cancel);
    QCoro::Task<bool> failed(Loop& loop, std::exception_ptr error, bool fromStream, int count,
                             CancelToken cancel);
    QCoro::Task<bool> pause(double seconds, CancelToken cancel);

    // Adds a change of the timeline to the one the next turn of the event loop signals.
    void changed(const ListChange& change);
    void signalChange();
    void setMore(bool more);
    void setState(DeskState state);
    void setError(std::optional<QString> error);
    void setLoadingOlder(bool loading);
    void setLeadModel(std::optional<QString> model);
    void setLeadEffort(std::optional<QString> effort);
    void setWorking(std::optional<DeskWorking> working);
    void setTodos(QList<DeskTodo> todos);
    void setLive(bool live);
    void setClearedAfter(std::optional<QString> key);

    std::shared_ptr<DeskAPI> m_api;
    QString m_me;
    std::function<void()> m_signedOut;
    SleepFn m_sleep;
    DeskCache* m_cache;
    DeskSkills* m_skills;
    Clock m_clock;
    // Cancelled in the destructor: ends the loop and the calls in flight.
    CancelToken m_alive;

    DeskTimeline m_timeline;
    // The changes of this turn of the event loop: the first as it came, which is all there is
    // to signal in the common case; a second one sums both in the recorder.
    std::optional<ListChange> m_firstChange;
    ListChangeRecorder m_change;
    bool m_summing = false;
    bool m_more = false;
    DeskState m_state = DeskState::ready;
    std::optional<QString> m_error;
    bool m_loadingOlder = false;
    std::optional<QString> m_leadModel;
    std::optional<QString> m_leadEffort;
    std::optional<DeskWorking> m_working;
    QList<DeskTodo> m_todos;
    bool m_live = false;
    std::optional<QString> m_clearedAfter;
    std::optional<DeskMessage> m_replyingTo;
    std::optional<DeskMessage> m_editingQueued;
    int m_arrivals = 0;
    std::function<void(const QList<DeskMessage>&)> m_onClaude;

    std::optional<QString> m_cursor;
    std::optional<QString> m_eventCursor;
    std::optional<QString> m_rev;
    bool m_fresh = false;
    double m_savedAt = -1e300;
    bool m_saveScheduled = false;
};

} // namespace quorb::desk
