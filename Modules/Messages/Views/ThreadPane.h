#pragma once

#include "Cancellation.h"
#include "OncePerTurn.h"
#include "SConversation.h"
#include "Theme.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quorb {
class ElidedLabel;
}

namespace quorb::messages {

class ComposerField;
class MessagesModel;
class PresenceDot;
class ThreadList;

// The open conversation: a header naming the other person, the thread with paging towards older
// messages and the typing line, and the composer with its reply banner and hint line. It reads
// the model afresh on every change; the draft itself belongs to the screen, which hears of every
// edit and submits it.
class ThreadPane : public QWidget {
    Q_OBJECT
public:
    ThreadPane(MessagesModel& model, QString id, const QString& draft, const Theme& theme,
               QWidget* parent = nullptr);
    ~ThreadPane() override;

    const QString& conversationId() const { return m_id; }

    // The other person's display name: the peer's, else the former peer's; none without either.
    static std::optional<QString> peerName(const std::optional<SConversation>& record);
    // The first non-empty line of a text, split at every kind of line break and cut to what a
    // one-line label shows; "" when none.
    static QString firstLine(const QString& text);

    // Puts `text` in the compose field (no edit is reported for it).
    void setDraft(const QString& text);
    // Gives the compose field keyboard focus, when it is shown.
    void focusComposer();

    // Whether the compose box is shown (not for a read-only conversation).
    bool composerShown() const;

    // Redraws from the model now, rather than at the next turn of the event loop.
    void refresh();

    ThreadList* list() const { return m_list; }
    // None while the conversation is read-only.
    ComposerField* field() const { return m_field; }
    QLabel* title() const { return m_title; }
    QLabel* note() const { return m_note; }
    // The hint line's error, and its keys.
    ElidedLabel* hint() const { return m_hintError; }
    QLabel* keys() const { return m_keys; }
    QLabel* readOnlyLine() const { return m_readOnly; }
    QWidget* replyBanner() const { return m_banner; }
    ElidedLabel* replyText() const { return m_bannerText; }

Q_SIGNALS:
    // The user changed the compose field's text.
    void draftEdited(const QString& text);
    // Enter in the compose field.
    void submitted();

private:
    void refreshHeader(const std::optional<SConversation>& record);
    void refreshComposer(const std::optional<SConversation>& record);
    QCoro::Task<void> older();
    // Draws the typing line away at its expiry, which no change of the model may announce.
    QCoro::Task<void> endTypingOnTime();

    QPointer<MessagesModel> m_model;
    QString m_id;
    Theme m_theme;
    // A burst of model changes is drawn once.
    OncePerTurn m_refreshLater{this, [this] { refresh(); }};
    bool m_loadingOlder = false;
    bool m_typingTimed = false;
    // Cancelled when the pane goes: ends its waits.
    CancelToken m_alive;

    PresenceDot* m_dot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
    ThreadList* m_list = nullptr;
    QWidget* m_banner = nullptr;
    ElidedLabel* m_bannerText = nullptr;
    QLabel* m_readOnly = nullptr;
    QWidget* m_box = nullptr;
    ComposerField* m_field = nullptr;
    QWidget* m_hintLine = nullptr;
    QLabel* m_keys = nullptr;
    ElidedLabel* m_hintError = nullptr;
};

} // namespace quorb::messages
