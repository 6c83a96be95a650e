/*
 * Splices text into a copy of the draft and returns that copy together with the moved caret.
 */
#include "DraftInsert.h"

#include <algorithm>

namespace quorb::desk {

std::pair<QString, qsizetype> insertAtCaret(const QString& draft, qsizetype caret,
                                            const QString& text) {
    const qsizetype at = std::clamp<qsizetype>(caret, 0, draft.size());
    QString inserted = text;
    if (at > 0) {
        const QChar before = draft.at(at - 1);
        if (before != QLatin1Char(' ') && before != QLatin1Char('\n'))
            inserted.prepend(QLatin1Char(' '));
    }
    QString out = draft;
    out.insert(at, inserted);
    // The caret counts the added space: "ab", caret 2 and "cd" give "ab cd" and 5.
    return {out, at + inserted.size()};
}

} // namespace quorb::desk
