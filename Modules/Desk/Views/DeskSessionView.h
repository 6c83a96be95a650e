#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "DeskAPI.h"
#include "DeskRow.h"
#include "DeskSession.h"
#include "DeskState.h"
#include "DeskTimeline.h"
#include "ModuleContext.h"

#include <QHash>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;

namespace quorb {
class Status;
class WindowedList;
} // namespace quorb

namespace quorb::desk {

// One agent session's conversation, read only: no compose bar, no quoting, no row drawn as the
// user's own. It loads at once and then every 5 s while shown, until the session has ended.
// What it loaded stays with the view for as long as it shows that session; a new record of the
// same session only redraws the title, the task and the status.
class DeskSessionView : public QWidget {
    Q_OBJECT
public:
    static constexpr double interval = 5;

    // `api` null: the one for the context's session.
    DeskSessionView(DeskSession session, ModuleContext context,
                    std::shared_ptr<DeskAPI> api = nullptr,
                    SleepFn sleep = ContinuousClock::sleeper(), QWidget* parent = nullptr);
    ~DeskSessionView() override;

    const DeskSession& session() const { return m_session; }
    // A newer record of the same session (same name); another name is ignored.
    void setSession(const DeskSession& session);

    const DeskTimeline& timeline() const { return m_timeline; }
    DeskState state() const { return m_state; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether the refresh loop runs.
    bool isRunning() const { return m_task.has_value(); }

    // The text laid over the empty list; hidden while messages are shown.
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    Status* status() const { return m_status; }
    WindowedList* list() const { return m_list; }

Q_SIGNALS:
    // One load finished, whatever came of it.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Source;

    void start();
    void stop();
    QCoro::Task<void> run(CancelToken cancel);
    QCoro::Task<void> refresh(CancelToken cancel);
    void apply(const ConversationPage& page);
    void updateRows(const ListChange& change);
    void updateHeader();
    void updateEmpty();

    DeskSession m_session;
    ModuleContext m_context;
    std::shared_ptr<DeskAPI> m_api;
    SleepFn m_sleep;

    DeskTimeline m_timeline;
    DeskState m_state = DeskState::ready;
    std::optional<QString> m_error;
    QList<DeskRow> m_rows;
    QHash<QString, qsizetype> m_rowIndex;

    std::optional<CancelToken> m_task;
    // The loop stopped for good: the session had ended at a finished load.
    bool m_finished = false;
    std::unique_ptr<Source> m_source;
    WindowedList* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    Status* m_status = nullptr;
};

// The read-only view of one agent session's conversation, for the shell's detail column.
DeskSessionView* deskSessionView(const DeskSession& session, const ModuleContext& context,
                                 QWidget* parent);

} // namespace quorb::desk
