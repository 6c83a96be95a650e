#pragma once

#include "ComposeKey.h"

#include <QPlainTextEdit>

#include <functional>
#include <optional>

class QMimeData;

namespace quorb::desk {

// The multi-line field of the Desk composer. It knows nothing of messages: it offers Up, Down,
// Tab, Return (and keypad Enter) and Escape to its owner first, sends on Return and breaks the
// line on Shift+Return, leaves Return and Escape to an input-method composition in progress,
// hands pastes and drops to the owner first and reports text, caret and focus. Caret positions
// are UTF-16 offsets into the plain text.
class ComposeField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposeField(QWidget* parent = nullptr);

    // Return (or Enter) was pressed to send.
    std::function<void()> onSubmit;
    // Escape was pressed outside a composition.
    std::function<void()> onEscape;
    // Offers a key; true when the owner handled it.
    std::function<bool(ComposeKey)> onKey;
    // Focus came (true) or went (false); told on the next turn of the event loop.
    std::function<void(bool)> onFocus;
    // Offers pasted or dropped content; true when the owner took it and nothing is inserted.
    std::function<bool(const QMimeData&)> onAttach;

    QString text() const { return toPlainText(); }
    int caret() const;
    // Shows `text` with the caret at `caret` (kept within the text), unless the field already
    // shows exactly `text`: then neither the text nor the selection moves. Reports nothing back.
    void setText(const QString& text, int caret);

    // Takes keyboard focus each time `counter` differs from the last one seen; the same value
    // never moves focus.
    void requestFocus(int counter);
    int focusCounter() const { return m_focus; }

    // An input method is composing text (pre-edit) at the moment.
    bool composing() const;

    // The key the field offers for `key`, if any.
    static std::optional<ComposeKey> keyFor(int key);

    bool canInsertFromMimeData(const QMimeData* source) const override;

Q_SIGNALS:
    // The user changed the text; `caret` is where the caret stands after it.
    void edited(const QString& text, int caret);
    // The caret moved without a change of the text.
    void caretMoved(int caret);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void endComposition(bool keep);
    void tellFocus(bool focused);

    int m_focus = 0;
    bool m_updating = false;
    bool m_shown = false;
    QString m_preedit;
};

} // namespace quorb::desk
