#pragma once

#include "DeskEvents.h"
#include "DeskMessage.h"
#include "ListChange.h"
#include "SendReceipt.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <optional>
#include <vector>

namespace quorb::desk {

// The messages of one Desk conversation in display order, oldest first, with the rules that
// merge pages, event batches and send receipts into it. A plain value; it never reads the clock.
//
// Settled messages collect ahead of the in-flight ones (pending, or still being sent); a
// message is matched by its client id, then its send id, then its id; an own message's
// delivery state never moves backwards.
//
// Lookups go through indexes kept in step with the list, so merging a batch costs about the
// same for a long conversation as for a short one.
//
// Every change happens in place and answers what it did as a `ListChange` by message key (see
// ListChange.h): a view keyed by `key` follows the list from it alone. An operation that changes
// nothing answers an empty change, writes nothing and so never detaches a shared list. Only a
// list that holds a key twice (the service repeating an id) makes a change a reset.
class DeskTimeline {
public:
    DeskTimeline() = default;
    explicit DeskTimeline(QList<DeskMessage> messages);

    const QList<DeskMessage>& messages() const { return m_messages; }
    bool isEmpty() const { return m_messages.isEmpty(); }
    qsizetype size() const { return m_messages.size(); }

    struct Loaded {
        ListChange change;
        // History ahead of the page was kept.
        bool kept = false;
    };

    // Replaces the list with a page. With `merge`, the history the list holds ahead of the
    // page's first known message stays in front (`kept`). Local copies whose send is
    // unanswered survive, and every message keeps the key of the one it stands for.
    Loaded load(const QList<DeskMessage>& page, bool merge);
    // Merges a batch at the time `now` (seconds since 1970): upserts its messages and its
    // pending list, then drops or marks the pending messages the service no longer holds.
    ListChange apply(const DeskEvents& batch, double now);
    // Puts an older page's messages with new ids in front.
    ListChange prepend(const QList<DeskMessage>& older);
    // Gives the local copy under `key` the service's id, time and state, or drops it when the
    // service's copy is already here.
    ListChange confirm(const QString& key, const SendReceipt& receipt);
    ListChange remove(const QString& key);
    ListChange upsert(DeskMessage message);
    // Appends at the very end, whatever the message: the local copy of a message being sent.
    ListChange append(DeskMessage message);
    // Empties the list.
    ListChange clear();

    // The first message with the id.
    std::optional<DeskMessage> message(const QString& id) const;
    bool contains(const QString& id) const { return m_index.byId.contains(id); }
    // The position of the first message with the key.
    std::optional<qsizetype> position(const QString& key) const { return firstWithKey(key); }
    // The messages whose delivery is queued, in list order.
    QList<DeskMessage> queued() const;

    friend bool operator==(const DeskTimeline& a, const DeskTimeline& b) {
        return a.m_messages == b.m_messages;
    }

private:
    using Positions = QVarLengthArray<qsizetype, 2>; // ascending
    using Names = QHash<QString, Positions>;

    struct Index {
        Names byClient; // key and client id
        Names bySend;   // id and send id
        Names byId;     // id
        std::vector<qsizetype> inFlight;
    };

    static std::optional<qsizetype> match(const Index& index, const DeskMessage& message);
    static qsizetype countKey(const Index& index, const QList<DeskMessage>& messages,
                              const QString& key);
    std::optional<qsizetype> index(const DeskMessage& message) const {
        return match(m_index, message);
    }
    qsizetype firstInFlight() const;
    std::optional<qsizetype> firstWithKey(const QString& key) const;

    void place(DeskMessage message);
    ListChange finish();
    ListChange changeFrom(const QList<DeskMessage>& before, const Index& was) const;

    void shiftFrom(qsizetype from, qsizetype delta);
    void insertAt(qsizetype position, DeskMessage message);
    void removeAt(qsizetype position);
    void replaceAt(qsizetype position, DeskMessage message);
    void removePositions(const std::vector<qsizetype>& ascending);
    void rebuild();

    void indexAt(qsizetype position);
    void unindexAt(qsizetype position);
    void indexFrom(qsizetype position);
    void unindexFrom(qsizetype position);

    QList<DeskMessage> m_messages;
    Index m_index;
    // What the operation under way did so far; off while `load` builds its list.
    ListChangeRecorder m_change;
    bool m_recording = true;
};

} // namespace quorb::desk
