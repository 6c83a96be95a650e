#pragma once

#include "Cancellation.h"
#include "Completion.h"
#include "ContinuousClock.h"
#include "DeskAPI.h"

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorb::desk {

// When the compose bar lists completions and which: the "/" and "@" words at the caret, the
// debounced path lookup behind "@", the selection and accepting. The bar reports every change
// of its draft, caret and focus through `update`, hands it the list's keys, and takes the
// draft that `accepted` gives. Main thread.
class DeskCompletions : public QObject {
    Q_OBJECT
public:
    static constexpr int maxItems = 60;
    // Quiet time before a path query is sent: typing on cancels the pending lookup.
    static constexpr double debounce = 0.12;

    explicit DeskCompletions(std::shared_ptr<DeskAPI> api,
                             SleepFn sleep = ContinuousClock::sleeper(), QObject* parent = nullptr);
    ~DeskCompletions() override;

    // The service's skills, for "/" words.
    void setSkills(QList<DeskSkill> skills);
    // The bar's draft, its caret (UTF-16 offset) and whether the field has keyboard focus.
    void update(const QString& draft, qsizetype caret, bool editing);

    // What the list shows now, in order; empty: no list.
    const QList<CompletionItem>& items() const { return m_items; }
    int selected() const { return m_selected; }
    // The last lookup's answer, if any.
    const std::optional<Completion::Found>& found() const { return m_found; }

    // Up, Down, Tab, Return, Enter and Escape while the list shows (a `Qt::Key`); true when the
    // key was used and the field must do nothing more.
    bool key(int key);
    // Puts the item into the draft; `accepted` tells the bar.
    void accept(int index);

Q_SIGNALS:
    // `items` or `selected` changed.
    void itemsChanged();
    // The draft and caret after accepting an item; the bar takes them and the focus back.
    void accepted(const QString& draft, qsizetype caret);

private:
    // `selectionMoved`: the selection changed since the last signal, whatever the items do.
    void refresh(bool selectionMoved = false);
    void startLookup(std::optional<QString> query);
    QCoro::Task<void> lookup(std::optional<QString> query, CancelToken cancel);

    std::shared_ptr<DeskAPI> m_api;
    SleepFn m_sleep;
    QList<DeskSkill> m_skills;

    QString m_draft;
    qsizetype m_caret = 0;
    bool m_editing = false;
    std::optional<QString> m_dismissed;
    std::optional<Completion::Found> m_found;
    QList<CompletionItem> m_items;
    int m_selected = 0;

    bool m_lookupStarted = false;
    std::optional<QString> m_lookupQuery;
    std::optional<CancelToken> m_lookup;
};

} // namespace quorb::desk
