#include "DeskDrafts.h"

namespace quorb::desk {

namespace {

// A text in front of another, on a line of its own.
QString before(const QString& text, const QString& rest) {
    return rest.isEmpty() ? text : text + QLatin1Char('\n') + rest;
}

} // namespace

void DeskDrafts::insert(const QString& me, const Draft& draft) {
    // Nothing to keep is no entry: `value` gives the empty draft all the same.
    if (draft == Draft{})
        m_drafts.remove(me);
    else
        m_drafts.insert(me, draft);
}

void DeskDrafts::sendFailed(const QString& me, const QString& text,
                            const std::optional<DeskMessage>& editing) {
    Draft draft = m_drafts.value(me);
    // The user's own draft: the field's text, or what an edit kept aside.
    const QString own = draft.editing ? draft.stashed.value_or(QString()) : draft.text;
    if (editing) {
        draft.editing = editing;
        draft.stashed = own;
        draft.text = text;
    } else if (draft.editing) {
        draft.stashed = before(text, own);
    } else {
        draft.text = before(text, own);
    }
    m_drafts.insert(me, draft);
    Q_EMIT restored(me);
}

} // namespace quorb::desk
