/*
 * Turns Qt's key, input-method, paste and focus events into the few callbacks and signals the
 * composer's owner listens to. A key press passes through fixed stages: leaving on Ctrl+Tab, the
 * owner's onKey, the Return and Escape rules, then the stock editor. Text and caret changes flow
 * out as signals, except while setText runs, when m_updating holds them back so the owner's own
 * writes do not echo. Focus news and the first grab of focus wait for a later event loop turn.
 */
#include "ComposeField.h"

#include "ReadingOrder.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace quorb::desk {

ComposeField::ComposeField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With this off, Tab reaches keyPressEvent as a key to offer or insert instead of moving
    // focus.
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    document()->setDocumentMargin(0);
    setViewportMargins(4, 8, 4, 8);
    setAccessibleName(QStringLiteral("Message"));
    // Tab types a tab here: the keyboard's way on is told.
    setAccessibleDescription(ReadingOrder::keepsTabDescription());
    setAcceptDrops(true);

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            Q_EMIT edited(toPlainText(), caret());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_updating)
            Q_EMIT caretMoved(caret());
    });
}

int ComposeField::caret() const {
    return textCursor().position();
}

// Replaces the content through a cursor edit rather than setPlainText, which would wipe the undo
// history. The early return matters when the owner writes back text it has just been told of: the
// caret stays where the user left it.
void ComposeField::setText(const QString& text, int caret) {
    if (toPlainText() == text)
        return;
    m_updating = true;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    // Keeps the position valid for the new text: for "hi", a caret of 9 becomes 2 and -1 becomes
    // 0.
    cursor.setPosition(std::clamp(caret, 0, int(text.size())));
    setTextCursor(cursor);
    m_updating = false;
}

void ComposeField::requestFocus(int counter) {
    if (counter == m_focus)
        return;
    // Recorded even when the field is hidden, so repeating that value once it is visible does
    // nothing. The count starts at 0, so a first call with 0 is ignored too.
    m_focus = counter;
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

// Pre-edit text lives in the layout of the caret's block, not in the document, so toPlainText()
// does not contain it.
bool ComposeField::composing() const {
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

std::optional<ComposeKey> ComposeField::keyFor(int key) {
    switch (key) {
    case Qt::Key_Up:
        return ComposeKey::up;
    case Qt::Key_Down:
        return ComposeKey::down;
    case Qt::Key_Tab:
        return ComposeKey::tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ComposeKey::enter;
    case Qt::Key_Escape:
        return ComposeKey::escape;
    default:
        return std::nullopt;
    }
}

void ComposeField::keyPressEvent(QKeyEvent* event) {
    // Tab stays in the field (it inserts a tab): Ctrl+Tab and Ctrl+Shift+Tab leave it, as in
    // any field that keeps Tab for itself.
    if (ReadingOrder::leaveOnControlTab(this, event)) {
        event->accept();
        return;
    }
    // Read before any handler runs, because the stages below depend on whether a composition was
    // open when the key arrived. Marked or shifted keys skip the owner's onKey.
    const bool marked = composing();
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const int key = event->key();
    if (!marked && !shift) {
        if (const std::optional<ComposeKey> offered = keyFor(key); offered && onKey) {
            // The handler may delete the field (it can sign out): keep nothing after it.
            if (onKey(*offered)) {
                event->accept();
                return;
            }
        }
    }
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape || isReturn) {
        event->accept();
        if (marked) {
            // The composition is the input method's: Return keeps it, Escape drops it.
            endComposition(isReturn);
            return;
        }
        if (key == Qt::Key_Escape) {
            if (onEscape)
                onEscape();
        } else if (shift) {
            // Goes in as an ordinary edit, so it replaces a selection and is reported through
            // edited.
            insertPlainText(QStringLiteral("\n"));
        } else if (onSubmit) {
            onSubmit();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposeField::endComposition(bool keep) {
    // Copied first, since commit or reset may clear the pre-edit area.
    const QString preedit = textCursor().block().layout()->preeditAreaText();
    QInputMethod* method = QGuiApplication::inputMethod();
    if (keep)
        method->commit();
    else
        method->reset();
    if (!composing())
        return;
    // No input method took it (or none is running): settle the pre-edit text ourselves.
    QInputMethodEvent settle;
    // An event with no pre-edit text ends the composition; its commit string is what stays. With
    // "ka" pending, Return leaves "ka" in the document and Escape leaves nothing.
    settle.setCommitString(keep ? preedit : QString());
    QPlainTextEdit::inputMethodEvent(&settle);
}

// Files and images must be accepted here, or Qt would not pass such pastes and drops on to
// insertFromMimeData, where onAttach gets them.
bool ComposeField::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasUrls() || source->hasImage() ||
                      QPlainTextEdit::canInsertFromMimeData(source));
}

void ComposeField::insertFromMimeData(const QMimeData* source) {
    if (!source)
        return;
    if (onAttach && onAttach(*source))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void ComposeField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    tellFocus(true);
}

void ComposeField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    tellFocus(false);
}

void ComposeField::tellFocus(bool focused) {
    // Outside the focus change itself, so the owner may move focus in its handler.
    QTimer::singleShot(0, this, [this, focused] {
        // Looked up when the timer fires, so the handler set at that moment is the one called.
        if (onFocus)
            onFocus(focused);
    });
}

void ComposeField::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // A new field takes focus right after it comes on screen.
    QTimer::singleShot(0, this, [this] {
        // The field may have been hidden again before this turn. Later shows do not take focus, as
        // m_shown stays set.
        if (isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

} // namespace quorb::desk
