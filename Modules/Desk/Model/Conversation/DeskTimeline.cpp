#include "DeskTimeline.h"

#include <QSet>

#include <algorithm>

namespace quorb::desk {

namespace {

constexpr double pendingLimit = 172800; // two days
constexpr double deliveredLimit = 7200; // two hours

bool inFlight(const DeskMessage& message) {
    return message.pending || message.delivery == Delivery::sending;
}

// Calls `f(names, name)` for every index entry of the message.
template <typename Index, typename F> void forEachName(Index& index, const DeskMessage& m, F f) {
    f(index.byClient, m.key);
    if (m.clientId)
        f(index.byClient, *m.clientId);
    f(index.bySend, m.id);
    if (m.sendId)
        f(index.bySend, *m.sendId);
    f(index.byId, m.id);
}

template <typename Names> void addEntry(Names& names, const QString& name, qsizetype position) {
    auto& positions = names[name];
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
    const DeskMessage& m = m_messages[position];
    forEachName(m_index, m,
                [&](Names& names, const QString& name) { addEntry(names, name, position); });
    if (inFlight(m)) {
        auto& flight = m_index.inFlight;
        flight.insert(std::lower_bound(flight.begin(), flight.end(), position), position);
    }
}

void DeskTimeline::unindexAt(qsizetype position) {
    const DeskMessage& m = m_messages[position];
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
    for (qsizetype i = m_messages.size() - 1; i >= position; --i) {
        forEachName(m_index, m_messages[i],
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
        forEachName(m_index, m_messages[q], [&](Names& names, const QString& name) {
            const auto found = names.find(name);
            if (found == names.end())
                return;
            auto& positions = found.value();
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
    shiftFrom(position, 1);
    m_messages.insert(position, std::move(message));
    indexAt(position);
}

void DeskTimeline::removeAt(qsizetype position) {
    unindexAt(position);
    shiftFrom(position + 1, -1);
    m_messages.removeAt(position);
}

void DeskTimeline::replaceAt(qsizetype position, DeskMessage message) {
    DeskMessage& slot = m_messages[position];
    // A changed text or state leaves the index as it is: the common case costs no lookups.
    if (slot.key == message.key && slot.clientId == message.clientId && slot.id == message.id &&
        slot.sendId == message.sendId && inFlight(slot) == inFlight(message)) {
        slot = std::move(message);
        return;
    }
    unindexAt(position);
    m_messages[position] = std::move(message);
    indexAt(position);
}

void DeskTimeline::removePositions(const std::vector<qsizetype>& ascending) {
    if (ascending.empty())
        return;
    if (ascending.size() == 1) {
        removeAt(ascending.front());
        return;
    }
    const qsizetype first = ascending.front();
    unindexFrom(first);
    qsizetype kept = first;
    auto next = ascending.begin();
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

void DeskTimeline::upsert(DeskMessage message) {
    const auto found = index(message);
    if (!found) {
        const qsizetype position = message.pending ? m_messages.size() : firstInFlight();
        insertAt(position, std::move(message));
        return;
    }
    const qsizetype i = *found;
    const DeskMessage& old = m_messages[i];
    message.key = old.key;
    // A delivery state never moves backwards: the late copy is dropped whole.
    if (old.delivery && message.delivery && *message.delivery < *old.delivery)
        return;
    if (!inFlight(old)) {
        replaceAt(i, std::move(message));
        return;
    }
    if (old.at)
        message.at = old.at;
    if (message.pending) {
        replaceAt(i, std::move(message));
        return;
    }
    // Finished with by the service: to the end of the settled messages.
    removeAt(i);
    insertAt(firstInFlight(), std::move(message));
}

void DeskTimeline::append(DeskMessage message) {
    insertAt(m_messages.size(), std::move(message));
}

bool DeskTimeline::load(const QList<DeskMessage>& page, bool merge) {
    const QList<DeskMessage> old = std::move(m_messages);
    const Index oldIndex = std::move(m_index);
    m_messages = {};
    m_index = {};
    bool kept = false;

    if (merge) {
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
                if (!inFlight(old[i]))
                    m_messages.append(old[i]);
            }
            kept = true;
            rebuild();
        }
    }

    QSet<QString> ids;
    ids.reserve(m_messages.size());
    for (const DeskMessage& m : std::as_const(m_messages))
        ids.insert(m.id);
    for (const DeskMessage& m : page) {
        if (!ids.contains(m.id))
            upsert(m);
    }

    // A local copy whose send is unanswered survives every reload.
    for (const DeskMessage& o : old) {
        if (o.delivery == Delivery::sending && !index(o))
            append(o);
    }

    // Row identities survive a reload.
    bool rekeyed = false;
    for (DeskMessage& m : m_messages) {
        if (const auto j = match(oldIndex, m)) {
            if (m.key != old[*j].key) {
                m.key = old[*j].key;
                rekeyed = true;
            }
        }
    }
    if (rekeyed)
        rebuild();
    return kept;
}

void DeskTimeline::apply(const DeskEvents& batch, double now) {
    for (const DeskMessage& m : batch.messages)
        upsert(m);
    for (const DeskMessage& m : batch.pending)
        upsert(m);

    // The batch's pending list is everything the service still holds.
    QSet<QString> held;
    held.reserve(batch.pending.size());
    for (const DeskMessage& m : batch.pending)
        held.insert(m.id);

    // Only in-flight messages can be pending, so only they need a look.
    std::vector<qsizetype> gone;
    for (const qsizetype position : m_index.inFlight) {
        const DeskMessage& m = m_messages[position];
        if (!m.pending || held.contains(m.id))
            continue;
        const double reference = m.sentAt ? *m.sentAt : m.at ? *m.at : now;
        if (m.delivery == Delivery::queued || now - reference > pendingLimit) {
            gone.push_back(position);
        } else if (m.delivery == Delivery::delivered && m.deliveredAt &&
                   now - *m.deliveredAt > deliveredLimit && !m.lost) {
            m_messages[position].lost = true;
        }
    }
    removePositions(gone);
}

void DeskTimeline::prepend(const QList<DeskMessage>& older) {
    QList<DeskMessage> front;
    for (const DeskMessage& m : older) {
        if (!m_index.byId.contains(m.id))
            front.append(m);
    }
    if (front.isEmpty())
        return;
    front.append(m_messages);
    m_messages = std::move(front);
    rebuild();
}

void DeskTimeline::confirm(const QString& key, const SendReceipt& receipt) {
    const auto found = firstWithKey(key);
    if (!found)
        return;
    const qsizetype i = *found;
    if (const auto* copies = entries(m_index.bySend, receipt.id)) {
        if (std::any_of(copies->begin(), copies->end(), [&](qsizetype p) { return p != i; })) {
            // The service's copy has already arrived.
            removeAt(i);
            return;
        }
    }
    if (m_messages[i].delivery != Delivery::sending)
        return;
    DeskMessage confirmed = m_messages[i];
    confirmed.id = receipt.id;
    confirmed.sendId = receipt.id;
    confirmed.sentAt = receipt.at;
    confirmed.pending = true;
    confirmed.delivery = receipt.queued ? Delivery::queued : Delivery::sent;
    replaceAt(i, std::move(confirmed));
}

void DeskTimeline::remove(const QString& key) {
    std::vector<qsizetype> gone;
    if (const auto* found = entries(m_index.byClient, key)) {
        for (const qsizetype position : *found) {
            if (m_messages[position].key == key)
                gone.push_back(position);
        }
    }
    removePositions(gone);
}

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
