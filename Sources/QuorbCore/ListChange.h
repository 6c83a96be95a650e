#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorb {

// What changed in a list of rows that carry stable keys, told so that a view keeping state per
// row (a widget, a measured height) follows it without reading the whole list:
//
// 1. Take the keys of `removed` out of the order the view holds.
// 2. Put the keys of `inserted` in, one after the other, each at its position in the list as
//    it is now; they come in ascending order of that position, so each lands where it belongs.
//    The view now holds the list's order.
// 3. The rows of `updated` kept their place, but their content changed: draw them again.
//
// A key in both `removed` and `inserted` is a row that moved, or left and came back: what the
// view kept for it is stale. No key is in both `inserted` and `updated`. With `reset` the lists
// are empty and say nothing: the list changed in a way its keys cannot tell (it holds a key
// twice), so the view reads the list whole; what it keeps per key may still serve.
struct ListChange {
    QStringList removed;  // in the order they left
    QStringList inserted; // by position, ascending
    QStringList updated;  // by position, ascending
    bool reset = false;

    bool isEmpty() const {
        return !reset && removed.isEmpty() && inserted.isEmpty() && updated.isEmpty();
    }

    friend bool operator==(const ListChange&, const ListChange&) = default;
};

// Sums the steps of one or more changes into one `ListChange`, from the list as it was when
// recording started to the list as it is when the sum is taken. A step that makes a key occur
// twice, or takes out one of two rows with the same key, is reported as `reset()`.
class ListChangeRecorder {
public:
    void remove(const QString& key);
    void insert(const QString& key);
    void update(const QString& key);
    void reset() { m_reset = true; }
    // Adds a whole change: its removals, then its insertions, then its updates.
    void record(const ListChange& change);

    bool isEmpty() const { return !m_reset && m_flags.isEmpty(); }

    // The sum so far, `inserted` and `updated` put in order by `position` (a key's position in
    // the list now); recording starts again from the list as it is.
    ListChange take(const std::function<qsizetype(const QString&)>& position);

private:
    enum Flag : quint8 { removedFlag = 1, insertedFlag = 2, updatedFlag = 4 };

    // Keys the sum touches; a key whose flags all clear leaves.
    QHash<QString, quint8> m_flags;
    QStringList m_removed;
    bool m_reset = false;
};

} // namespace quorb
