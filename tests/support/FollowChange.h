#pragma once

// What a view keyed by row does with a `ListChange`, on a plain list of keys: the yardstick for
// every producer of changes.

#include "ListChange.h"

#include <QStringList>

#include <optional>
#include <ostream>

namespace quorb {

inline void PrintTo(const ListChange& change, std::ostream* out) {
    if (change.reset) {
        *out << "reset";
        return;
    }
    *out << "removed (" << change.removed.join(' ').toStdString() << ") inserted ("
         << change.inserted.join(' ').toStdString() << ") updated ("
         << change.updated.join(' ').toStdString() << ")";
}

} // namespace quorb

namespace quorb::test {

// The order a view that held `before` holds after `change`, placing insertions where `now`
// has them. Nothing when the change cannot be followed: a removed key it never held, an
// inserted key `now` lacks.
inline std::optional<QStringList> follow(QStringList before, const ListChange& change,
                                         const QStringList& now) {
    if (change.reset)
        return now;
    for (const QString& key : change.removed) {
        if (!before.removeOne(key))
            return std::nullopt;
    }
    for (const QString& key : change.inserted) {
        const qsizetype at = now.indexOf(key);
        if (at < 0 || at > before.size())
            return std::nullopt;
        before.insert(at, key);
    }
    return before;
}

} // namespace quorb::test
