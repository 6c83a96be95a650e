/*
 * Models the desk timeline as one flat list that tests can drive through the same steps as the
 * indexed one. Single messages, reloaded pages and event batches all pass through upsert(), which
 * finds the row by indexIn() and puts newly settled messages ahead of the first one in flight. A
 * row's key is its lasting identity: its id may change when a send is confirmed, but updates and
 * reloads carry the old key over.
 */
#pragma once

// The timeline's rules written out plainly, with a linear scan for every lookup: the yardstick
// that the indexed timeline must agree with on every operation.

#include "DeskEvents.h"
#include "DeskMessage.h"
#include "SendReceipt.h"

#include <QList>
#include <QSet>

#include <optional>

namespace quorb::test {

using namespace quorb::desk;

struct ReferenceTimeline {
    QList<DeskMessage> messages;

    static bool inFlight(const DeskMessage& m) {
        return m.pending || m.delivery == Delivery::sending;
    }

    // The identifiers are tried in turn over the whole list, so a client id match far down beats
    // an id match near the top. A client id also matches a row's key: a message with client id "c"
    // and id "9" finds the row keyed "c" before the row whose id is "9".
    static std::optional<qsizetype> indexIn(const QList<DeskMessage>& list, const DeskMessage& m) {
        if (m.clientId) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list[i].key == *m.clientId || list[i].clientId == m.clientId)
                    return i;
            }
        }
        if (m.sendId) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list[i].id == *m.sendId || list[i].sendId == m.sendId)
                    return i;
            }
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].id == m.id)
                return i;
        }
        return std::nullopt;
    }

    // Gives the list's size when nothing is in flight, so inserting at the result then appends.
    qsizetype firstInFlight() const {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (inFlight(messages[i]))
                return i;
        }
        return messages.size();
    }

    void upsert(DeskMessage m) {
        const auto i = indexIn(messages, m);
        if (!i) {
            if (m.pending)
                messages.append(m);
            else
                messages.insert(firstInFlight(), m);
            return;
        }
        const DeskMessage old = messages[*i];
        m.key = old.key;
        // An update whose delivery state orders before the row's is stale and is dropped whole.
        // When either side has no state, nothing is compared and the update goes on.
        if (old.delivery && m.delivery && *m.delivery < *old.delivery)
            return;
        // A settled row is replaced where it stands and never moves again, whatever the update
        // says.
        if (!inFlight(old)) {
            messages[*i] = m;
            return;
        }
        // A row in flight keeps its first time, so the update cannot shift it.
        if (old.at)
            m.at = old.at;
        if (m.pending) {
            messages[*i] = m;
            return;
        }
        // The row is taken out before the position is sought, or it could be counted as in flight
        // itself. With a settled and b and c pending, settling c leaves a, b; the first in flight
        // is at 1, and the result is a, c, b.
        messages.removeAt(*i);
        messages.insert(firstInFlight(), m);
    }

    // Replaces the list by a page. With merge, the first page message that also stands unpended in
    // the old list marks the joint, and the settled rows before it are kept: old a, b, c and page
    // b, c, d give a, b, c, d and true. Without a joint the old settled rows go and the result is
    // false.
    bool load(const QList<DeskMessage>& page, bool merge) {
        const QList<DeskMessage> old = messages;
        messages.clear();
        bool result = false;
        if (merge) {
            for (const DeskMessage& p : page) {
                std::optional<qsizetype> cut;
                for (qsizetype i = 0; i < old.size(); ++i) {
                    if (old[i].id == p.id && !old[i].pending) {
                        cut = i;
                        break;
                    }
                }
                if (cut) {
                    for (qsizetype i = 0; i < *cut; ++i) {
                        if (!old[i].pending && old[i].delivery != Delivery::sending)
                            messages.append(old[i]);
                    }
                    result = true;
                    break;
                }
            }
        }
        // Collected before the page is added, so just the rows kept from the old list are skipped;
        // repeats within the page are left to upsert().
        QSet<QString> ids;
        for (const DeskMessage& m : messages)
            ids.insert(m.id);
        for (const DeskMessage& p : page) {
            if (!ids.contains(p.id))
                upsert(p);
        }
        // A message still being sent may be unknown to the page, so it is carried over unless the
        // page already holds it.
        for (const DeskMessage& o : old) {
            if (o.delivery == Delivery::sending && !indexIn(messages, o))
                messages.append(o);
        }
        // Rows that were there before get their old keys back, since the page brings its own.
        for (DeskMessage& m : messages) {
            if (const auto j = indexIn(old, m))
                m.key = old[*j].key;
        }
        return result;
    }

    // New messages go in before the pending ones, and the clean-up comes last, so that it judges
    // the rows as this batch leaves them.
    void apply(const DeskEvents& batch, double now) {
        for (const DeskMessage& m : batch.messages)
            upsert(m);
        for (const DeskMessage& m : batch.pending)
            upsert(m);
        QSet<QString> held;
        for (const DeskMessage& m : batch.pending)
            held.insert(m.id);
        // The batch's pending list is complete for queued messages: one it doesn't name is gone,
        // and an empty list clears them all.
        messages.removeIf([&](const DeskMessage& m) {
            return m.pending && m.delivery == Delivery::queued && !held.contains(m.id);
        });
        messages.removeIf([&](const DeskMessage& m) {
            // The sending time counts first, then the message's own time. With neither, the age is
            // 0 and the row stays. The limit itself is still allowed: an age of 172800 stays,
            // 172801 goes.
            const double reference = m.sentAt ? *m.sentAt : m.at ? *m.at : now;
            return m.pending && !held.contains(m.id) && now - reference > 172800;
        });
        for (DeskMessage& m : messages) {
            if (m.pending && !held.contains(m.id) && m.delivery == Delivery::delivered &&
                m.deliveredAt && now - *m.deliveredAt > 7200)
                m.lost = true;
        }
    }

    // Older messages already in the list are skipped; the others go in front in their given order.
    void prepend(const QList<DeskMessage>& older) {
        QSet<QString> ids;
        for (const DeskMessage& m : messages)
            ids.insert(m.id);
        QList<DeskMessage> front;
        for (const DeskMessage& m : older) {
            if (!ids.contains(m.id))
                front.append(m);
        }
        messages = front + messages;
    }

    void confirm(const QString& key, const SendReceipt& receipt) {
        qsizetype i = 0;
        while (i < messages.size() && messages[i].key != key)
            ++i;
        if (i == messages.size())
            return;
        // If the service's own copy arrived before the receipt, the local row is a duplicate and
        // goes, leaving that copy untouched.
        for (qsizetype j = 0; j < messages.size(); ++j) {
            if (j != i && (messages[j].id == receipt.id || messages[j].sendId == receipt.id)) {
                messages.removeAt(i);
                return;
            }
        }
        DeskMessage& m = messages[i];
        // A row that has moved past sending is not set back by a late receipt.
        if (m.delivery != Delivery::sending)
            return;
        // Both ids take the receipt's id while the key stays, so later updates find this row by
        // either one.
        m.id = receipt.id;
        m.sendId = receipt.id;
        m.sentAt = receipt.at;
        m.pending = true;
        m.delivery = receipt.queued ? Delivery::queued : Delivery::sent;
    }

    void remove(const QString& key) {
        messages.removeIf([&](const DeskMessage& m) { return m.key == key; });
    }

    std::optional<DeskMessage> message(const QString& id) const {
        for (const DeskMessage& m : messages) {
            if (m.id == id)
                return m;
        }
        return std::nullopt;
    }
};

} // namespace quorb::test
