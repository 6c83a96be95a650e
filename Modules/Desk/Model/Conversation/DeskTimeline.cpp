/*
 * Keeps a message list beside an index that maps names (keys, client ids, send ids, ids) to sorted
 * positions, and tells callers which rows changed. Single steps such as `upsert`, `apply` and
 * `confirm` go through `place`, `insertAt`, `removeAt` and `replaceAt`, which edit list and index
 * together and record keys in `m_change`; `finish` then hands that record out. `load` and `clear`
 * swap the whole list instead and get their answer from `changeFrom`, which compares old and new.
 * Where two rows share a key, the answer can fall back to a reset, since the key no longer names
 * one row.
 */
#include "DeskTimeline.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace quorb::desk {

namespace {

// Seconds after which a pending message that the service no longer lists is dropped, counted from
// its send time.
constexpr double pendingLimit = 172800; // two days
// Seconds after which a delivered message that the service no longer lists is marked lost.
constexpr double deliveredLimit = 7200; // two hours

// Either the service still holds the message or its local send is unanswered. `m_index.inFlight`
// lists the positions for which this is true, so a change in the answer needs a reindex.
bool inFlight(const DeskMessage& message) {
    return message.pending || message.delivery == Delivery::sending;
}

// Calls `f(names, name)` for every index entry of the message.
template <typename Index, typename F> void forEachName(Index& index, const DeskMessage& m, F f) {
    // Keys and client ids share one table, so a message carrying a client id also finds the row
    // whose key is that id. When both are equal, `f` runs twice for the same name and has to
    // tolerate that.
    f(index.byClient, m.key);
    if (m.clientId)
        f(index.byClient, *m.clientId);
    // The id goes in next to the send id, so a copy that knows only its send id finds a message
    // that has taken it as its id.
    f(index.bySend, m.id);
    if (m.sendId)
        f(index.bySend, *m.sendId);
    f(index.byId, m.id);
}

template <typename Names> void addEntry(Names& names, const QString& name, qsizetype position) {
    auto& positions = names[name];
    // The search keeps the positions sorted and stores a position once, even if a message yields
    // the same name twice.
    auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at == positions.end() || *at != position)
        positions.insert(at, position);
}

template <typename Names> void dropEntry(Names& names, const QString& name, qsizetype position) {
    const auto found = names.find(name);
    if (found == names.end())
        return;
    auto& positions = found.value();
    const auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at != positions.end() && *at == position)
        positions.erase(at);
    // An empty list is erased with its name, so whoever finds a name may call `front()` without
    // checking.
    if (positions.isEmpty())
        names.erase(found);
}

template <typename Names>
const typename Names::mapped_type* entries(const Names& names, const QString& name) {
    const auto found = names.constFind(name);
    return found == names.constEnd() ? nullptr : &found.value();
}

} // namespace

DeskTimeline::DeskTimeline(QList<DeskMessage> messages)
    : m_messages(std::move(messages)) {
    rebuild();
}

// Finds the row that a message is another copy of: by client id, then send id, then id. Among
// several rows under one name, the lowest position wins.
std::optional<qsizetype> DeskTimeline::match(const Index& index, const DeskMessage& message) {
    if (message.clientId) {
        if (const auto* found = entries(index.byClient, *message.clientId))
            return found->front();
    }
    if (message.sendId) {
        if (const auto* found = entries(index.bySend, *message.sendId))
            return found->front();
    }
    if (const auto* found = entries(index.byId, message.id))
        return found->front();
    return std::nullopt;
}

qsizetype DeskTimeline::countKey(const Index& index, const QList<DeskMessage>& messages,
                                 const QString& key) {
    // The entries under a key name hold client ids too: count the real keys.
    const auto* found = entries(index.byClient, key);
    if (!found)
        return 0;
    return std::count_if(found->begin(), found->end(),
                         [&](qsizetype position) { return messages[position].key == key; });
}

// The place where a newly settled message goes; with nothing in flight, that is the end of the
// list.
qsizetype DeskTimeline::firstInFlight() const {
    return m_index.inFlight.empty() ? m_messages.size() : m_index.inFlight.front();
}

std::optional<qsizetype> DeskTimeline::firstWithKey(const QString& key) const {
    // The entries under a key name hold client ids too: take the first real key.
    if (const auto* found = entries(m_index.byClient, key)) {
        for (const qsizetype position : *found) {
            if (m_messages[position].key == key)
                return position;
        }
    }
    return std::nullopt;
}

void DeskTimeline::indexAt(qsizetype position) {
    const DeskMessage& m = m_messages.at(position);
    forEachName(m_index, m,
                [&](Names& names, const QString& name) { addEntry(names, name, position); });
    if (inFlight(m)) {
        auto& flight = m_index.inFlight;
        // Unlike `addEntry`, this doesn't look for an existing entry, so a position must be
        // unindexed before it is indexed again.
        flight.insert(std::lower_bound(flight.begin(), flight.end(), position), position);
    }
}

// Reads the names from the message itself, so it has to run while the list still holds the message
// as it was indexed.
void DeskTimeline::unindexAt(qsizetype position) {
    const DeskMessage& m = m_messages.at(position);
    forEachName(m_index, m,
                [&](Names& names, const QString& name) { dropEntry(names, name, position); });
    auto& flight = m_index.inFlight;
    const auto at = std::lower_bound(flight.begin(), flight.end(), position);
    if (at != flight.end() && *at == position)
        flight.erase(at);
}

// Every position from `position` on is larger than any entry left, so these are appends.
void DeskTimeline::indexFrom(qsizetype position) {
    for (qsizetype i = position; i < m_messages.size(); ++i)
        indexAt(i);
}

void DeskTimeline::unindexFrom(qsizetype position) {
    // Going backwards, the position dropped is the last one in its name's list, so no later
    // entries have to move up.
    for (qsizetype i = m_messages.size() - 1; i >= position; --i) {
        forEachName(m_index, m_messages.at(i),
                    [&](Names& names, const QString& name) { dropEntry(names, name, i); });
    }
    auto& flight = m_index.inFlight;
    flight.erase(std::lower_bound(flight.begin(), flight.end(), position), flight.end());
}

void DeskTimeline::rebuild() {
    m_index = {};
    indexFrom(0);
}

// Moves the index entries of the messages from `from` on by `delta` (one place up or down),
// before the list itself changes. Going against the direction of the move keeps every list of
// positions sorted throughout.
void DeskTimeline::shiftFrom(qsizetype from, qsizetype delta) {
    const auto move = [&](qsizetype q) {
        forEachName(m_index, m_messages.at(q), [&](Names& names, const QString& name) {
            const auto found = names.find(name);
            if (found == names.end())
                return;
            auto& positions = found.value();
            // If a message gives the same name twice, the second visit no longer finds `q` and the
            // entry moves just once.
            const auto at = std::lower_bound(positions.begin(), positions.end(), q);
            if (at != positions.end() && *at == q)
                *at = q + delta;
        });
    };
    if (delta > 0) {
        for (qsizetype q = m_messages.size() - 1; q >= from; --q)
            move(q);
    } else {
        for (qsizetype q = from; q < m_messages.size(); ++q)
            move(q);
    }
    auto& flight = m_index.inFlight;
    for (auto at = std::lower_bound(flight.begin(), flight.end(), from); at != flight.end(); ++at)
        *at += delta;
}

void DeskTimeline::insertAt(qsizetype position, DeskMessage message) {
    // The shift looks up names by the old positions, so it comes before the insertion. Inserting
    // at 2 in a list of 4 first moves entry 3 to 4, then 2 to 3, which leaves 2 free for the new
    // message.
    shiftFrom(position, 1);
    m_messages.insert(position, std::move(message));
    indexAt(position);
    if (m_recording) {
        const QString& key = m_messages.at(position).key;
        m_change.insert(key);
        // The new row is already indexed here, so a count above one means that another row has the
        // same key.
        if (countKey(m_index, m_messages, key) > 1)
            m_change.reset();
    }
}

void DeskTimeline::removeAt(qsizetype position) {
    // Recorded while the row is still in the list and index, because the key is read from it and
    // the count includes it.
    if (m_recording) {
        const QString& key = m_messages.at(position).key;
        m_change.remove(key);
        if (countKey(m_index, m_messages, key) > 1)
            m_change.reset();
    }
    // The entry has to go before the shift: the next message moves onto this position, and under a
    // shared name the two would collide.
    unindexAt(position);
    shiftFrom(position + 1, -1);
    m_messages.removeAt(position);
}

void DeskTimeline::replaceAt(qsizetype position, DeskMessage message) {
    // Read before writing: an equal message costs no write, so a shared list stays shared.
    const DeskMessage& old = m_messages.at(position);
    if (old == message)
        return;
    if (m_recording) {
        if (old.key == message.key) {
            m_change.update(old.key);
        } else {
            // To the receiver of the change, a row with a new key is one row gone and another one
            // come. The index still describes the old state, so one entry for the old key is this
            // row itself, while one for the new key already belongs to another row.
            m_change.remove(old.key);
            m_change.insert(message.key);
            if (countKey(m_index, m_messages, old.key) > 1 ||
                countKey(m_index, m_messages, message.key) > 0)
                m_change.reset();
        }
    }
    // A changed text or state leaves the index as it is: the common case costs no lookups.
    if (old.key == message.key && old.clientId == message.clientId && old.id == message.id &&
        old.sendId == message.sendId && inFlight(old) == inFlight(message)) {
        m_messages[position] = std::move(message);
        return;
    }
    // A name or the in-flight state differs: the old entries are removed while the old message is
    // still there to name them, and the new ones are added after the write.
    unindexAt(position);
    m_messages[position] = std::move(message);
    indexAt(position);
}

// Removes several rows in one pass instead of shifting the index for each. The positions must be
// ascending and without duplicates, as the loop below walks them in step with the list.
void DeskTimeline::removePositions(const std::vector<qsizetype>& ascending) {
    if (ascending.empty())
        return;
    if (ascending.size() == 1) {
        removeAt(ascending.front());
        return;
    }
    if (m_recording) {
        for (const qsizetype position : ascending) {
            const QString& key = m_messages.at(position).key;
            m_change.remove(key);
            if (countKey(m_index, m_messages, key) > 1)
                m_change.reset();
        }
    }
    const qsizetype first = ascending.front();
    unindexFrom(first);
    qsizetype kept = first;
    auto next = ascending.begin();
    // Closes the gaps by moving kept messages down. With {1, 3} out of five messages, 2 goes to 1
    // and 4 goes to 2; `kept` ends at 3, the new size.
    for (qsizetype i = first; i < m_messages.size(); ++i) {
        if (next != ascending.end() && *next == i) {
            ++next;
            continue;
        }
        if (kept != i)
            m_messages[kept] = std::move(m_messages[i]);
        ++kept;
    }
    m_messages.resize(kept);
    indexFrom(first);
}

ListChange DeskTimeline::finish() {
    // The lookup gives a key's present position; a key that is no longer in the list counts as
    // just past the end.
    return m_change.take(
        [this](const QString& key) { return firstWithKey(key).value_or(m_messages.size()); });
}

ListChange DeskTimeline::upsert(DeskMessage message) {
    place(std::move(message));
    return finish();
}

void DeskTimeline::place(DeskMessage message) {
    const auto found = index(message);
    if (!found) {
        // A settled message goes ahead of the first one in flight: with rows 0 and 1 settled and 2
        // pending, it takes 2 and the pending one moves to 3.
        const qsizetype position = message.pending ? m_messages.size() : firstInFlight();
        insertAt(position, std::move(message));
        return;
    }
    const qsizetype i = *found;
    const DeskMessage& old = m_messages.at(i);
    // The row keeps its key whatever the incoming copy brings, so the display sees an update and
    // not a new row.
    message.key = old.key;
    // A delivery state never moves backwards: the late copy is dropped whole.
    if (old.delivery && message.delivery && *message.delivery < *old.delivery)
        return;
    if (!inFlight(old)) {
        replaceAt(i, std::move(message));
        return;
    }
    // While the row was in flight it already had a time, and that time outlasts the one in the new
    // copy.
    if (old.at)
        message.at = old.at;
    if (message.pending) {
        replaceAt(i, std::move(message));
        return;
    }
    // Finished with by the service: to the end of the settled messages.
    removeAt(i);
    // The position is worked out after the removal, so the row doesn't count itself as in flight.
    // From settled S and pending A, B, settling B gives S, B, A.
    insertAt(firstInFlight(), std::move(message));
}

ListChange DeskTimeline::append(DeskMessage message) {
    insertAt(m_messages.size(), std::move(message));
    return finish();
}

ListChange DeskTimeline::clear() {
    // Both are moved out so that `changeFrom` can compare them with the empty list.
    const QList<DeskMessage> before = std::move(m_messages);
    const Index was = std::move(m_index);
    m_messages = {};
    m_index = {};
    return changeFrom(before, was);
}

DeskTimeline::Loaded DeskTimeline::load(const QList<DeskMessage>& page, bool merge) {
    const QList<DeskMessage> old = std::move(m_messages);
    const Index oldIndex = std::move(m_index);
    m_messages = {};
    m_index = {};
    // The list is built afresh: what changed is told by comparing it with the old one.
    m_recording = false;
    bool kept = false;

    if (merge) {
        // The old position of the first page message that has a copy here which isn't pending.
        // With ids 1 to 5 settled and a page of 4, 5, 6, the cut is 3: ids 1 to 3 stay and the
        // page supplies the rest. Without such a message nothing older is kept, because there may
        // be a gap between the list and the page.
        std::optional<qsizetype> cut;
        for (const DeskMessage& m : page) {
            if (const auto* found = entries(oldIndex.byId, m.id)) {
                for (const qsizetype position : *found) {
                    if (!old[position].pending) {
                        cut = position;
                        break;
                    }
                }
            }
            if (cut)
                break;
        }
        if (cut) {
            for (qsizetype i = 0; i < *cut; ++i) {
                // Messages in flight aren't carried over here; they return through the page or,
                // while still sending, through the loop further down.
                if (!inFlight(old[i]))
                    m_messages.append(old[i]);
            }
            kept = true;
            rebuild();
        }
    }

    // Holds the ids of the kept part only, so a message that occurs twice in the page still
    // reaches `place` and updates its row.
    QSet<QString> ids;
    ids.reserve(m_messages.size());
    for (const DeskMessage& m : std::as_const(m_messages))
        ids.insert(m.id);
    for (const DeskMessage& m : page) {
        if (!ids.contains(m.id))
            place(m);
    }

    // A local copy whose send is unanswered survives every reload.
    for (const DeskMessage& o : old) {
        if (o.delivery == Delivery::sending && !index(o))
            insertAt(m_messages.size(), o);
    }

    // Row identities survive a reload.
    bool rekeyed = false;
    // A message that matches an old row takes over its key. The list is written only where the key
    // differs.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (const auto j = match(oldIndex, m_messages.at(i))) {
            if (m_messages.at(i).key != old[*j].key) {
                m_messages[i].key = old[*j].key;
                rekeyed = true;
            }
        }
    }
    if (rekeyed)
        rebuild();
    m_recording = true;
    return {changeFrom(old, oldIndex), kept};
}

ListChange DeskTimeline::apply(const DeskEvents& batch, double now) {
    for (const DeskMessage& m : batch.messages)
        place(m);
    for (const DeskMessage& m : batch.pending)
        place(m);

    // The batch's pending list is everything the service still holds.
    QSet<QString> held;
    held.reserve(batch.pending.size());
    for (const DeskMessage& m : batch.pending)
        held.insert(m.id);

    // Only in-flight messages can be pending, so only they need a look.
    std::vector<qsizetype> gone;
    // Rows to remove are only collected here, since removing them now would alter the list being
    // walked. That list is sorted, so `gone` comes out ascending, as `removePositions` requires.
    for (const qsizetype position : m_index.inFlight) {
        const DeskMessage& m = m_messages.at(position);
        // A local send without an answer isn't pending yet, so its absence from the service's list
        // means nothing.
        if (!m.pending || held.contains(m.id))
            continue;
        // Without any time the age is 0, and the row isn't dropped for its age.
        const double reference = m.sentAt ? *m.sentAt : m.at ? *m.at : now;
        // A queued message missing from the service's list goes at once, others after two days.
        // One delivered 8000 s ago stays but is marked lost, as 8000 exceeds 7200.
        if (m.delivery == Delivery::queued || now - reference > pendingLimit) {
            gone.push_back(position);
        } else if (m.delivery == Delivery::delivered && m.deliveredAt &&
                   now - *m.deliveredAt > deliveredLimit && !m.lost) {
            // The key is read before the write, which may detach a shared list and leave `m`
            // referring to the old copy. The lost flag isn't indexed, so the index needs no
            // change.
            m_change.update(m.key);
            m_messages[position].lost = true;
        }
    }
    removePositions(gone);
    return finish();
}

ListChange DeskTimeline::prepend(const QList<DeskMessage>& older) {
    QList<DeskMessage> front;
    for (const DeskMessage& m : older) {
        // Messages already in the list are left out, so an overlapping page adds just its unknown
        // part.
        if (!m_index.byId.contains(m.id))
            front.append(m);
    }
    if (front.isEmpty())
        return {};
    ListChange change;
    change.inserted.reserve(front.size());
    for (const DeskMessage& m : std::as_const(front))
        change.inserted.append(m.key);
    front.append(m_messages);
    m_messages = std::move(front);
    // Every old position has moved by the number of added rows, so the index is built anew.
    rebuild();
    for (const QString& key : std::as_const(change.inserted)) {
        if (countKey(m_index, m_messages, key) > 1)
            return {{}, {}, {}, true};
    }
    return change;
}

ListChange DeskTimeline::confirm(const QString& key, const SendReceipt& receipt) {
    const auto found = firstWithKey(key);
    if (!found)
        return {};
    const qsizetype i = *found;
    if (const auto* copies = entries(m_index.bySend, receipt.id)) {
        // Another row already carries this send id, so the local copy would show the message
        // twice.
        if (std::any_of(copies->begin(), copies->end(), [&](qsizetype p) { return p != i; })) {
            // The service's copy has already arrived.
            removeAt(i);
            return finish();
        }
    }
    // The row has already moved past sending, and a late receipt must not set it back.
    if (m_messages.at(i).delivery != Delivery::sending)
        return {};
    DeskMessage confirmed = m_messages.at(i);
    confirmed.id = receipt.id;
    confirmed.sendId = receipt.id;
    confirmed.sentAt = receipt.at;
    // The row stays in flight, but from now on `apply` checks it against the service's pending
    // list.
    confirmed.pending = true;
    confirmed.delivery = receipt.queued ? Delivery::queued : Delivery::sent;
    replaceAt(i, std::move(confirmed));
    return finish();
}

ListChange DeskTimeline::remove(const QString& key) {
    // The positions are copied first, because the removal changes the entries being read.
    std::vector<qsizetype> gone;
    if (const auto* found = entries(m_index.byClient, key)) {
        for (const qsizetype position : *found) {
            if (m_messages.at(position).key == key)
                gone.push_back(position);
        }
    }
    removePositions(gone);
    return finish();
}

// The change from `before` (indexed by `was`) to the list now. The runs of equal messages at
// both ends are passed over; in between, the rows that keep their order are the longest run
// of common keys whose old positions rise, and every other common key has moved.
ListChange DeskTimeline::changeFrom(const QList<DeskMessage>& before, const Index& was) const {
    const QList<DeskMessage>& after = m_messages;
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    // The bound keeps the two runs from overlapping: from "a a" to "a", the head takes 1 and
    // leaves nothing for the tail.
    while (tail < shorter - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const qsizetype beforeEnd = before.size() - tail;
    const qsizetype afterEnd = after.size() - tail;
    if (head == beforeEnd && head == afterEnd)
        return {};

    ListChange reset;
    reset.reset = true;
    QHash<QString, qsizetype> old; // key -> position in `before`
    old.reserve(beforeEnd - head);
    for (qsizetype i = head; i < beforeEnd; ++i) {
        const QString& key = before.at(i).key;
        if (countKey(was, before, key) > 1)
            return reset;
        old.insert(key, i);
    }
    // Old positions of the middle of `after`, -1 for new keys.
    std::vector<qsizetype> from;
    from.reserve(size_t(afterEnd - head));
    for (qsizetype j = head; j < afterEnd; ++j) {
        const QString& key = after.at(j).key;
        if (countKey(m_index, after, key) > 1)
            return reset;
        from.push_back(old.value(key, -1));
    }

    // The longest rising run of old positions (patience sorting): `ends[k]` is the index into
    // `from` of the smallest last element of a rising run of length k + 1.
    std::vector<size_t> ends;
    // For each element, the index in `from` of the one before it in its run, or -1 at the start of
    // a run; the run is read back through these links.
    std::vector<qsizetype> previous(from.size(), -1);
    for (size_t j = 0; j < from.size(); ++j) {
        if (from[j] < 0)
            continue;
        const auto at =
            std::lower_bound(ends.begin(), ends.end(), from[j],
                             [&](size_t e, qsizetype value) { return from[e] < value; });
        if (at != ends.begin())
            previous[j] = qsizetype(*(at - 1));
        if (at == ends.end())
            ends.push_back(j);
        else
            *at = j;
    }
    // From A B C D to A C B D, head and tail take A and D, and `from` is 2, 1. The longest run has
    // one element, the later B; so B stays and C is reported as both removed and inserted.
    std::vector<bool> stays(from.size(), false);
    std::vector<bool> stayed(size_t(beforeEnd - head), false);
    for (qsizetype j = ends.empty() ? -1 : qsizetype(ends.back()); j >= 0; j = previous[j]) {
        stays[size_t(j)] = true;
        stayed[size_t(from[j] - head)] = true;
    }

    ListChange change;
    for (qsizetype i = head; i < beforeEnd; ++i) {
        if (!stayed[size_t(i - head)])
            change.removed.append(before.at(i).key);
    }
    for (qsizetype j = head; j < afterEnd; ++j) {
        const size_t k = size_t(j - head);
        // A row outside the run is inserted, whether new or moved; one inside it is reported only
        // if its content differs.
        if (!stays[k])
            change.inserted.append(after.at(j).key);
        else if (before.at(from[k]) != after.at(j))
            change.updated.append(after.at(j).key);
    }
    return change;
}

// Returns a copy; if several rows have the id, the one nearest the top.
std::optional<DeskMessage> DeskTimeline::message(const QString& id) const {
    if (const auto* found = entries(m_index.byId, id))
        return m_messages[found->front()];
    return std::nullopt;
}

QList<DeskMessage> DeskTimeline::queued() const {
    QList<DeskMessage> result;
    for (const DeskMessage& m : m_messages) {
        if (m.delivery == Delivery::queued)
            result.append(m);
    }
    return result;
}

} // namespace quorb::desk
