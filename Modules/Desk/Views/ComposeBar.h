#pragma once

#include "Cancellation.h"
#include "ComposeKey.h"
#include "ContinuousClock.h"
#include "DeskMessage.h"
#include "DeskState.h"
#include "DeskUsage.h"
#include "Theme.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QMimeData;
class QVBoxLayout;

namespace quorb {
class ComposeActivity;
}

namespace quorb::desk {

class CompletionList;
class ComposeField;
class DeskAttachments;
class DeskDrafts;
class DeskCompletions;
class DeskModel;

// The writing area under the Desk conversation: the messages waiting in the service's queue
// (each with Edit, Send now and remove), the reply or edit banner, the message field with its
// placeholder, and under it the hint and status rows. Every message goes out through the
// model's `send`; the bar keeps its draft, and a queued message's edit with the draft put aside
// for it, in the sign-in's drafts under the model's `me`, so they survive the screen being
// rebuilt; a send that fails after the bar went away puts its text back there. It raises the
// shared draft flag while it holds text, and lowers it when hidden or gone. It reads the weekly
// usage for the status row when shown and every 180 s while it stays.
//
// The model must outlive the bar. Main thread only.
class ComposeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double usageInterval = 180;

    ComposeBar(DeskModel& model, const Theme& theme, DeskDrafts* drafts, ComposeActivity* activity,
               SleepFn sleep = ContinuousClock::sleeper(), QWidget* parent = nullptr);
    ~ComposeBar() override;

    // The screen's focus counter: each new value puts keyboard focus into the field.
    void setFocusCounter(int focus);
    // Called each time a draft is handed over for sending.
    void setOnSend(std::function<void()> onSend) { m_onSend = std::move(onSend); }
    // Offered each paste and drop first; true when it took the content.
    void setAttachHandler(std::function<bool(const QMimeData&)> attach);

    const QString& draft() const { return m_draft; }
    int caret() const { return m_caret; }
    // Replaces the whole draft, the caret at its end.
    void setDraft(const QString& draft);
    // The field has keyboard focus.
    bool editing() const { return m_editing; }
    // The user's own draft while a queued message is being edited.
    const std::optional<QString>& stashed() const { return m_stashed; }
    // A notice in place of the hint, until the next send.
    const std::optional<QString>& note() const { return m_note; }
    void setNote(std::optional<QString> note);
    // Uploads still running.
    int uploading() const { return m_uploading; }
    void setUploading(int count);
    const std::optional<DeskUsage>& usage() const { return m_usage; }
    void setUsage(std::optional<DeskUsage> usage);

    // Hands the draft to the model; a failed send puts its text back.
    void send(bool interrupt);
    // The Escape action: ends an edit, else a reply, else interrupts a working lead.
    void escape();
    // A key offered by the field; true when handled.
    bool key(ComposeKey key);
    // Leaves queued-message editing and brings the stashed draft back.
    void endEdit();
    // The queued line's controls.
    void edit(const DeskMessage& message);
    void sendNow(const DeskMessage& message);
    void remove(const DeskMessage& message);

    ComposeField* field() const { return m_field; }
    // The "/" and "@" completions and their list under the field.
    DeskCompletions* completions() const { return m_completions; }
    CompletionList* completionList() const { return m_completionList; }
    // Pasted and dropped files and images, offered every paste and drop unless an attach
    // handler replaces it.
    DeskAttachments* attachments() const { return m_attachments; }
    // Puts a text into the draft at the caret, spaced from a word before it; focus returns.
    void insert(const QString& text);
    // What the rows show now.
    QString placeholderText() const;
    QString hintText() const;
    QString statusText() const;
    // Empty when there is no banner.
    QString bannerText() const;
    int queuedLineCount() const;

    static QString placeholder(bool editingQueued, bool replying, DeskState state);
    static QString hint(const std::optional<QString>& note, int uploading, DeskState state,
                        const QString& draft);
    static QString status(const std::optional<QString>& leadModel,
                          const std::optional<QString>& leadEffort,
                          const std::optional<DeskUsage>& usage, DeskState state, bool live);
    // "Editing a queued message · …" while editing, else the reply line, else empty.
    static QString banner(const std::optional<DeskMessage>& editingQueued,
                          const std::optional<DeskMessage>& replyingTo);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draftChanged();
    // Writes the draft, the edit and the stash into the sign-in's drafts.
    void keepDraft();
    // Takes what the sign-in's drafts hold: the draft and, when one was under way, the edit.
    void takeKept();
    void setFlag(bool hasDraft);
    // Tells the completions the draft, the caret and the focus.
    void complete();
    void takeDraft(const QString& draft, int caret);
    void setDraftFromField(const QString& text, int caret);
    void refresh();
    void refreshBanner();
    void refreshQueued();
    void fitField();
    void changeQueued(const DeskMessage& message, int action);
    QCoro::Task<void> sendTask(QString text, bool interrupt, std::optional<DeskMessage> editing);
    QCoro::Task<void> read(CancelToken cancel);
    void stopReading();

    QPointer<DeskModel> m_model;
    Theme m_theme;
    QPointer<DeskDrafts> m_drafts;
    QPointer<ComposeActivity> m_activity;
    // This bar raised the shared draft flag.
    bool m_raised = false;
    SleepFn m_sleep;
    std::function<void()> m_onSend;

    QString m_draft;
    int m_caret = 0;
    bool m_editing = false;
    int m_focus = 0;
    int m_refocus = 0;
    std::optional<QString> m_note;
    int m_uploading = 0;
    std::optional<DeskUsage> m_usage;
    std::optional<QString> m_stashed;
    std::optional<CancelToken> m_reading;
    QList<DeskMessage> m_queued;

    QVBoxLayout* m_queuedBox;
    QWidget* m_bannerRow;
    QLabel* m_banner;
    QWidget* m_box;
    ComposeField* m_field;
    QLabel* m_placeholder;
    QLabel* m_hint;
    QLabel* m_status;
    DeskCompletions* m_completions = nullptr;
    CompletionList* m_completionList = nullptr;
    DeskAttachments* m_attachments = nullptr;
};

} // namespace quorb::desk
