/*
 * Keeps a snapshot of the messages the model shows and turns each model change into a change of
 * list rows. `refresh` replaces messages, keys and index together, then compares the old order
 * with the new one. The list's later questions about keys and rows are answered from that
 * snapshot, so `refresh` has to run before the list is told of a change. Only quoted messages are
 * looked up in the model's timeline at binding time.
 */
#include "DeskListSource.h"

#include "DeskModel.h"
#include "Theme.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace quorb::desk {

DeskListSource::DeskListSource(const DeskModel& model, const Theme& theme, DeskCalendar calendar,
                               NowFn now)
    : m_model(model)
    , m_theme(theme)
    , m_calendar(std::move(calendar))
    , m_now(std::move(now)) {}

ListChange DeskListSource::refresh(const ListChange& modelChange) {
    QList<DeskMessage> shown = m_model.shown();
    QStringList keys;
    keys.reserve(shown.size());
    QHash<QString, qsizetype> index;
    index.reserve(shown.size());
    bool twice = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        keys.append(shown[i].key);
        // The index holds the first position of a repeated key; the repeat itself leads to a reset
        // below.
        if (index.contains(shown[i].key))
            twice = true;
        else
            index.insert(shown[i].key, i);
    }

    // The old order is taken out before the new one goes in, because everything below compares the
    // two. All three members change before any return, so they agree even after a reset.
    const QStringList oldKeys = std::exchange(m_keys, keys);
    const QHash<QString, qsizetype> oldIndex = std::exchange(m_index, index);
    m_shown = std::move(shown);
    // With a repeated key, a key no longer names one row and single steps can't be worked out.
    // Fewer entries in the old index than old keys means the previous snapshot had a repeat, so
    // leaving that state needs a reset too.
    if (twice || modelChange.reset || oldKeys.size() != oldIndex.size()) {
        ListChange reset;
        reset.reset = true;
        return reset;
    }

    // A key the model took out and put back moved: the list must take it out and in too.
    QSet<QString> moved;
    for (const QString& key : modelChange.removed) {
        if (modelChange.inserted.contains(key))
            moved.insert(key);
    }
    ListChange change;
    QSet<QString> inserted;
    QSet<qsizetype> touched; // positions in the new order whose rows may read differently
    for (qsizetype j = 0; j < oldKeys.size(); ++j) {
        const QString& key = oldKeys[j];
        if (index.contains(key) && !moved.contains(key))
            continue;
        change.removed.append(key);
        // The rows beside a removed one now have another neighbour. With old keys A, B, C and B
        // gone, A and C are marked at their new positions 0 and 1; a neighbour that went as well
        // is not in the new index and is skipped.
        for (const qsizetype n : {j - 1, j + 1}) {
            if (n >= 0 && n < oldKeys.size()) {
                if (const auto at = index.constFind(oldKeys[n]); at != index.constEnd())
                    touched.insert(*at);
            }
        }
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        if (oldIndex.contains(key) && !moved.contains(key))
            continue;
        change.inserted.append(key);
        inserted.insert(key);
        // This may give -1 or one past the end; such positions are dropped when the updates are
        // collected.
        touched.insert(i - 1);
        touched.insert(i + 1);
    }
    for (const QString& key : modelChange.updated) {
        if (const auto at = index.constFind(key); at != index.constEnd()) {
            touched.insert(*at - 1);
            touched.insert(*at);
            touched.insert(*at + 1);
        }
    }
    // A row quotes another message by id: when that message arrives (an older page) or
    // changes, the quote line reads differently.
    if (!modelChange.inserted.isEmpty() || !modelChange.updated.isEmpty()) {
        // Positions by quoted id, gathered once, so each changed message finds its quoting rows
        // without another pass over all rows.
        QHash<QString, QList<qsizetype>> quoting;
        for (qsizetype i = 0; i < m_shown.size(); ++i) {
            if (m_shown[i].replyTo)
                quoting[*m_shown[i].replyTo].append(i);
        }
        if (!quoting.isEmpty()) {
            const DeskTimeline& timeline = m_model.timeline();
            for (const QStringList* keys : {&modelChange.inserted, &modelChange.updated}) {
                for (const QString& key : *keys) {
                    // Asked of the timeline and not of the snapshot, so a quoted message counts
                    // even when it is not among the shown ones.
                    const std::optional<qsizetype> at = timeline.position(key);
                    if (!at)
                        continue;
                    const auto found = quoting.constFind(timeline.messages().at(*at).id);
                    if (found != quoting.constEnd()) {
                        for (const qsizetype i : *found)
                            touched.insert(i);
                    }
                }
            }
        }
    }
    QList<qsizetype> positions(touched.begin(), touched.end());
    std::sort(positions.begin(), positions.end());
    for (const qsizetype i : positions) {
        // An inserted row is bound fresh anyway, so it is not listed as updated too. The sort
        // above puts the updates in row order.
        if (i >= 0 && i < keys.size() && !inserted.contains(keys[i]))
            change.updated.append(keys[i]);
    }
    return change;
}

const DeskMessage* DeskListSource::message(const QString& key) const {
    const auto at = m_index.constFind(key);
    return at == m_index.constEnd() ? nullptr : &m_shown[*at];
}

std::optional<DeskRow> DeskListSource::row(const QString& key) const {
    const auto at = m_index.constFind(key);
    if (at == m_index.constEnd())
        return std::nullopt;
    // A row depends only on the messages on either side of it.
    const qsizetype i = *at;
    // At most three messages are laid out, cut off at the ends. Of five messages, position 0 takes
    // 0 to 1 and answers the first row; position 4 takes 3 to 4 and answers the second, as 4 - 3 =
    // 1.
    const qsizetype from = std::max<qsizetype>(0, i - 1);
    const qsizetype to = std::min<qsizetype>(m_shown.size(), i + 2);
    const QList<DeskRow> rows = deskRows(m_shown.mid(from, to - from), m_now(), m_calendar);
    return rows[i - from];
}

QWidget* DeskListSource::createRow(const QString& kind, QWidget* parent) {
    Q_UNUSED(kind);
    auto* row = new TranscriptRow(m_theme, parent);
    QPointer<TranscriptRow> guard(row);
    QObject::connect(row, &TranscriptRow::heightChanged, row, [this, guard] {
        if (!guard || !m_list)
            return;
        // The key is read when the signal comes, as the widget may be bound to another message by
        // then. A key that has left the snapshot is not reported.
        const QString key = guard->row().message.key;
        if (m_index.contains(key)) {
            ListChange change;
            change.updated.append(key);
            m_list->applyChange(change);
        }
    });
    return row;
}

void DeskListSource::bindRow(QWidget* widget, const QString& key) {
    auto* row = static_cast<TranscriptRow*>(widget);
    const std::optional<DeskRow> display = this->row(key);
    if (!display)
        return;
    const DeskMessage& message = display->message;
    std::optional<DeskMessage> quoted;
    if (message.replyTo)
        quoted = m_model.timeline().message(*message.replyTo);
    row->bind(*display, quoted, message.delivery.has_value(), key == m_swipeKey ? m_swipeOffset : 0,
              key == m_flash, m_onQuote);
}

QString DeskListSource::rowKind(const QString& key) const {
    const DeskMessage* found = message(key);
    return found ? TranscriptRow::kindFor(*found) : QString();
}

} // namespace quorb::desk
