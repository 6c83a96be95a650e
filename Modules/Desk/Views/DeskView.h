#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "DeskCalendar.h"
#include "DeskMessage.h"
#include "ListChange.h"
#include "ModuleContext.h"
#include "PopUpMenu.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QToolButton;

namespace quorb {
class ComposeActivity;
class Notifier;
class ReduceMotion;
class Status;
class SwipeToReply;
class WindowedList;
} // namespace quorb

namespace quorb::desk {

class ComposeBar;
class DeskAPI;
class DeskCache;
class DeskDrafts;
class DeskErrorLine;
class DeskListSource;
class DeskModel;
class DeskSkills;
class JumpButton;
class TodoList;
class WorkingLine;

// The Desk screen: the conversation list over the compose area, a toolbar with the lead's model
// and effort, its state, clearing the view and Stop, and the model's last error. It owns the
// conversation model while it exists and follows the service while it is shown.
class DeskView : public QWidget {
    Q_OBJECT
public:
    // What the screen uses besides the context; everything is optional.
    struct Services {
        DeskSkills* skills = nullptr;
        DeskCache* cache = nullptr;
        DeskDrafts* drafts = nullptr;
        Notifier* notifier = nullptr;
        ReduceMotion* motion = nullptr;
        // Raised while the compose bar holds a draft.
        ComposeActivity* activity = nullptr;
        // The Desk interface; none: the sample service for a mock session, else the live one.
        std::shared_ptr<DeskAPI> api;
        // Paces the model's loop and the screen's own waits (settling, the flash).
        SleepFn sleep = ContinuousClock::sleeper();
        DeskCalendar calendar = DeskCalendar::system();
        // Seconds since 1970, for day labels.
        std::function<double()> now;
    };

    static constexpr int settleDelaysMs[] = {0, 120, 500};
    // The messages of the sample service a mock session starts with.
    static constexpr int sampleCount = 120;
    static constexpr double flashSeconds = 1.4;

    DeskView(const ModuleContext& context, Services services, QWidget* parent = nullptr);
    ~DeskView() override;

    // The user's own speaker name for an account's user name.
    static QString speakerName(const QString& username);
    // Whether a message can be the reply target.
    static bool canReply(const DeskMessage& message);
    // The context menu's items for a message, in order.
    static QStringList menuLabels(const DeskMessage& message);
    // The model and effort menu's label.
    static QString pickerLabel(const std::optional<QString>& leadModel,
                               const std::optional<QString>& leadEffort);
    // A window of the application is being resized by the user.
    static bool resizing();

    DeskModel& model() const { return *m_model; }
    WindowedList* list() const { return m_list; }
    DeskListSource& source() const { return *m_source; }
    SwipeToReply& swipe() const { return *m_swipe; }
    JumpButton* jumpButton() const { return m_jump; }
    DeskErrorLine* errorLine() const { return m_error; }
    QToolButton* modelPicker() const { return m_picker; }
    Status* status() const { return m_status; }
    QAbstractButton* clearButton() const { return m_clear; }
    QAbstractButton* stopButton() const { return m_stop; }
    QWidget* progressRow() const { return m_progress; }
    WorkingLine* workingLine() const { return m_working; }
    TodoList* todoList() const { return m_todos; }
    QWidget* composer() const { return m_composer; }
    ComposeBar* composeBar() const { return m_composeBar; }

    bool atBottom() const { return m_atBottom; }
    int unread() const { return m_unread; }
    QString hovered() const { return m_hovered; }
    int focusCounter() const { return m_focus; }
    QString flash() const { return m_flash; }
    bool settled() const { return m_settled; }
    // The first settling is still under way.
    bool settling() const { return m_settling; }
    // Whether the run loop is running now.
    bool running() const { return m_loop.has_value(); }

    // Makes the message the reply target and puts the focus into the compose area.
    void reply(const DeskMessage& message);
    // Scrolls to the message with the id and flashes it.
    void jump(const QString& messageId);
    // The context menu of the row with the key.
    QList<PopUpMenu::Item> menuItems(const QString& key);
    // The model and effort menu's entries: a title and whether it shows the checkmark, per
    // section ("Model", then "Effort"), with the command each sends.
    struct PickerEntry {
        QString section;
        QString title;
        bool checked = false;
        QString command;
    };
    QList<PickerEntry> pickerEntries() const;
    // Sends a built-in command, ignoring the result.
    void command(const QString& text);
    // What the compose area's send does to the list: follow the message just sent.
    void sent();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeComposer();
    void timelineChanged(const ListChange& change);
    void lastKeyChanged();
    void setAtBottom(bool atBottom);
    // Scrolls the end of the list into view.
    void toBottom();
    void setUnread(int unread);
    void setFlash(const QString& key);
    void rebind(const QString& key);
    void hoveredChanged(const QString& key);
    void swipeMoved();
    void refreshHeader();
    void refreshFooter();
    void refreshPicker();
    void refreshStatus();
    void refreshError();
    void placeOverlays();
    void focusComposer();
    void startTasks();
    void stopTasks();
    void settle();
    QCoro::Task<void> settleTask();
    QCoro::Task<void> older();
    QCoro::Task<void> runLoop(CancelToken cancel);
    QCoro::Task<void> unflash(QString key);
    QCoro::Task<void> sendCommand(QString text);

    ModuleContext m_context;
    Services m_services;
    Theme m_theme;
    std::unique_ptr<DeskModel> m_model;
    std::unique_ptr<DeskListSource> m_source;
    SwipeToReply* m_swipe = nullptr;

    WindowedList* m_list = nullptr;
    QWidget* m_listArea = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_footer = nullptr;
    WorkingLine* m_working = nullptr;
    QWidget* m_todoBox = nullptr;
    TodoList* m_todos = nullptr;
    JumpButton* m_jump = nullptr;
    DeskErrorLine* m_error = nullptr;
    QToolButton* m_picker = nullptr;
    Status* m_status = nullptr;
    QAbstractButton* m_clear = nullptr;
    QAbstractButton* m_stop = nullptr;
    QWidget* m_composer = nullptr;
    ComposeBar* m_composeBar = nullptr;
    PopUpMenu m_menu;

    bool m_atBottom = true;
    int m_unread = 0;
    QString m_hovered;
    int m_focus = 0;
    QString m_flash;
    bool m_settled = false;
    bool m_settling = false;
    std::optional<QString> m_lastKey;
    bool m_lastKeySeen = false;
    std::optional<QString> m_workingLabel;
    int m_arrivals = 0;
    QString m_swipeKey;
    std::optional<CancelToken> m_loop;
    CancelToken m_alive;
};

} // namespace quorb::desk
