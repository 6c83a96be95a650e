/*
 * Turns the compose bar's draft, caret and focus into a completion list. `update` stores them,
 * restarts the path lookup when the query at the caret changes, and calls `refresh`, which
 * rebuilds the list from the skills or the last lookup's answer. The lookup is a coroutine that
 * waits, asks the service and ends in `refresh` again. `accept` feeds the completed draft back
 * through `update` before it signals the bar.
 */
#include "DeskCompletions.h"

#include <QPointer>

namespace quorb::desk {

DeskCompletions::DeskCompletions(std::shared_ptr<DeskAPI> api, SleepFn sleep, QObject* parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_sleep(std::move(sleep)) {}

DeskCompletions::~DeskCompletions() {
    if (m_lookup)
        m_lookup->cancel();
}

void DeskCompletions::setSkills(QList<DeskSkill> skills) {
    m_skills = std::move(skills);
    refresh();
}

void DeskCompletions::update(const QString& draft, qsizetype caret, bool editing) {
    const int selected = m_selected;
    // Only a changed draft resets the selection; moving the caret or the focus keeps it.
    if (draft != m_draft)
        m_selected = 0;
    m_draft = draft;
    m_caret = caret;
    m_editing = editing;

    // The lookup follows the path query at the caret, whether or not the list shows.
    const std::optional<CompletionToken> token = Completion::token(m_draft, m_caret);
    std::optional<QString> query;
    if (token && token->query.isPath())
        query = token->query.text;
    // The flag lets the very first call through, when both queries are still empty and compare
    // equal.
    if (!m_lookupStarted || query != m_lookupQuery)
        startLookup(std::move(query));
    refresh(m_selected != selected);
}

void DeskCompletions::refresh(bool selectionMoved) {
    QList<CompletionItem> items;
    // Escape hides the list for one exact draft text, so any edit that changes the text can show
    // it again.
    const std::optional<CompletionToken> token =
        m_editing && m_dismissed != m_draft ? Completion::token(m_draft, m_caret) : std::nullopt;
    if (token) {
        if (token->query.isPath()) {
            items = Completion::pathItems(m_found, m_draft, m_caret);
        } else {
            const bool whole = token->start == 0 && token->end == m_draft.size();
            items = Completion::commands(token->query.text, m_skills, whole);
        }
    }
    // Skills come before built-in commands, so with 60 matching skills no command is left in the
    // list.
    if (items.size() > maxItems)
        items.resize(maxItems);
    if (items == m_items) {
        // The same items under another selection: the list must show the row that is accepted.
        if (selectionMoved && !m_items.isEmpty())
            Q_EMIT itemsChanged();
        return;
    }
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

bool DeskCompletions::key(int key) {
    const int n = int(m_items.size());
    if (n == 0)
        return false;
    switch (key) {
    case Qt::Key_Up:
        // Adding n first keeps the sum from going negative: with 3 items, Up from row 0 gives (0 +
        // 3 - 1) % 3 = 2, the last row.
        m_selected = (m_selected + n - 1) % n;
        Q_EMIT itemsChanged();
        return true;
    case Qt::Key_Down:
        m_selected = (m_selected + 1) % n;
        Q_EMIT itemsChanged();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The list may have shrunk under the selection.
        accept(std::min(n - 1, m_selected));
        return true;
    case Qt::Key_Escape:
        // `refresh` now finds the dismissed text equal to the draft, empties the list and signals.
        m_dismissed = m_draft;
        refresh();
        return true;
    default:
        return false;
    }
}

void DeskCompletions::accept(int index) {
    if (index < 0 || index >= m_items.size())
        return;
    const auto [draft, caret] = Completion::apply(m_items[index], m_draft, m_caret);
    // Comes before the signal, so that a bar reporting the same draft and caret back changes
    // neither the selection nor the lookup.
    update(draft, caret, m_editing);
    Q_EMIT accepted(draft, caret);
}

void DeskCompletions::startLookup(std::optional<QString> query) {
    if (m_lookup)
        m_lookup->cancel();
    m_lookupStarted = true;
    m_lookupQuery = query;
    // Each lookup has its own token, so cancelling the previous one leaves this one running.
    CancelToken cancel;
    m_lookup = cancel;
    lookup(std::move(query), cancel);
}

QCoro::Task<void> DeskCompletions::lookup(std::optional<QString> query, CancelToken cancel) {
    // The object may be destroyed during either wait. After each one, `self` is checked before a
    // member is used, and the sleeper and the service are held in locals meanwhile.
    QPointer<DeskCompletions> self(this);
    if (!query) {
        m_found.reset();
        refresh();
        co_return;
    }
    const SleepFn sleep = m_sleep;
    try {
        co_await sleep(debounce, cancel);
    } catch (...) {
        // An interrupted wait counts as waited; a cancelled lookup stops below.
    }
    if (!self || cancel.isCancelled())
        co_return;
    const std::shared_ptr<DeskAPI> api = m_api;
    QStringList paths;
    try {
        QString asked = *query;
        paths = co_await api->paths(std::move(asked), cancel);
    } catch (...) {
        // A failed lookup lists nothing and says nothing; the next query tries again.
        paths.clear();
    }
    // A late answer to an older query must not replace the result of a newer one.
    if (!self || cancel.isCancelled())
        co_return;
    // The answer is stored with its query, so that `pathItems` can ignore it once the word at the
    // caret has changed.
    self->m_found = Completion::Found{*query, std::move(paths)};
    self->refresh();
}

} // namespace quorb::desk
