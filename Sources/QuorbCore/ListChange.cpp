/*
 * Folds steps into flags per key, so that an insertion and a later removal cancel out, then turns
 * the flags into ordered lists and starts afresh. Removal order is kept in a list of its own
 * because the hash has no order.
 */
#include "ListChange.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorb {

void ListChangeRecorder::remove(const QString& key) {
    const auto found = m_flags.find(key);
    if (found != m_flags.end() && (found.value() & insertedFlag)) {
        // Put in since recording started: as if it had never come.
        found.value() &= quint8(~(insertedFlag | updatedFlag));
        // Removing, inserting and removing a key again takes its flags from 1 to 3 and back to 1,
        // so the entry stays and the key is listed as removed once.
        if (found.value() == 0)
            m_flags.erase(found);
        return;
    }
    quint8& flags = found != m_flags.end() ? found.value() : m_flags[key];
    if (!(flags & removedFlag))
        m_removed.append(key);
    flags = removedFlag;
}

void ListChangeRecorder::insert(const QString& key) {
    quint8& flags = m_flags[key];
    // An inserted row is read anew anyway, so a pending update is dropped, which keeps the two
    // lists disjoint.
    flags = quint8((flags | insertedFlag) & ~updatedFlag);
}

void ListChangeRecorder::update(const QString& key) {
    quint8& flags = m_flags[key];
    if (!(flags & insertedFlag))
        flags |= updatedFlag;
}

void ListChangeRecorder::record(const ListChange& change) {
    if (change.reset)
        reset();
    for (const QString& key : change.removed)
        remove(key);
    for (const QString& key : change.inserted)
        insert(key);
    for (const QString& key : change.updated)
        update(key);
}

ListChange ListChangeRecorder::take(const std::function<qsizetype(const QString&)>& position) {
    ListChange change;
    // A reset outweighs the recorded steps, and no positions are asked for.
    if (m_reset) {
        change.reset = true;
    } else {
        std::vector<std::pair<qsizetype, QString>> inserted;
        std::vector<std::pair<qsizetype, QString>> updated;
        for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it) {
            if (it.value() & insertedFlag)
                inserted.emplace_back(position(it.key()), it.key());
            else if (it.value() & updatedFlag)
                updated.emplace_back(position(it.key()), it.key());
        }
        const auto fill = [](auto& pairs, QStringList& keys) {
            // Pairs sort by position first, so rows at 4 and 1 come out as 1, 4.
            std::sort(pairs.begin(), pairs.end());
            keys.reserve(qsizetype(pairs.size()));
            for (auto& [at, key] : pairs)
                keys.append(std::move(key));
        };
        fill(inserted, change.inserted);
        fill(updated, change.updated);
        change.removed = std::move(m_removed);
    }
    m_flags.clear();
    // After a reset the removed keys were not moved out, so they are dropped here.
    m_removed.clear();
    m_reset = false;
    return change;
}

} // namespace quorb
