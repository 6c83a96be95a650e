#pragma once

#include "Cancellation.h"
#include "ModuleContext.h"
#include "OncePerTurn.h"
#include "Theme.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorb {
class ComposeActivity;
class Status;
} // namespace quorb

namespace quorb::messages {

class MessagesModel;
class MessagesRoute;
class MockSocial;
class ThreadPane;

// The Messages screen: the column of friend requests, invitations, conversations and friends on
// the left, the open conversation or an empty pane on the right, and the connection state above.
// It owns its model and runs the model's poll loop while shown; it keeps each conversation's
// unsent text while the user moves between conversations, and opens what a clicked notification
// hands over through the route.
class MessagesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 272;

    struct Options {
        // Whether showing the screen runs the model's poll loop (tests drive it themselves).
        bool poll = true;
        // The service's host, for the empty friends line.
        QString host;
    };

    // The screen for a signed-in session: the offline sample service for a mock session (the
    // sign-in's `sample`, else a new one), the session's calls otherwise. `drafts` may be none.
    MessagesView(const ModuleContext& context, MessagesRoute& route, ComposeActivity* drafts,
                 QWidget* parent = nullptr, std::shared_ptr<MockSocial> sample = nullptr);
    // The screen over a given model.
    MessagesView(std::unique_ptr<MessagesModel> model, MessagesRoute& route,
                 ComposeActivity* drafts, const Theme& theme, Options options,
                 QWidget* parent = nullptr);
    ~MessagesView() override;

    // The toolbar's word: "reconnecting", else "online" once loaded, else "connecting".
    static QString connection(bool loaded, bool reconnecting);

    MessagesModel& model() const { return *m_model; }
    const QString& draft() const { return m_draft; }
    const QHash<QString, QString>& drafts() const { return m_drafts; }
    // Whether the compose field has keyboard focus.
    bool composing() const;
    // Submits the draft.
    void send();

    // Redraws the column now rather than at the next turn of the event loop.
    void refresh();

    Status* status() const { return m_status; }
    ThreadPane* pane() const { return m_pane; }
    // The section titles as shown, top to bottom.
    QStringList sections() const;
    // The column's row for a key: "in:" or "out:" + user name, "invite:" + id, "conv:" + id,
    // "friend:" + user name.
    QWidget* row(const QString& key) const { return m_rows.value(key); }
    QLabel* emptyLine() const { return m_emptyLine; }
    QLabel* emptyError() const { return m_emptyError; }
    QLabel* friendsLine() const { return m_friendsLine; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refreshColumn();
    void refreshEmpty();
    void openChanged();
    void consumeRoute();
    // `draft` takes a new value: the model hears of typing and the shared flag follows.
    void setDraft(const QString& text, bool fromField);

    std::unique_ptr<MessagesModel> m_model;
    QPointer<MessagesRoute> m_route;
    QPointer<ComposeActivity> m_composeActivity;
    Theme m_theme;
    Options m_options;

    QString m_draft;
    QHash<QString, QString> m_drafts;
    std::optional<QString> m_open;
    CancelToken m_polling;
    bool m_running = false;
    // A burst of model changes is drawn once.
    OncePerTurn m_refreshLater{this, [this] { refresh(); }};

    Status* m_status = nullptr;
    QScrollArea* m_columnScroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QHash<QString, QWidget*> m_rows;
    QStringList m_order;
    QLabel* m_friendsLine = nullptr;
    QWidget* m_detail = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyLine = nullptr;
    QLabel* m_emptyError = nullptr;
    ThreadPane* m_pane = nullptr;
};

} // namespace quorb::messages
