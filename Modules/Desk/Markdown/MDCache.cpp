/*
 * Memoizes parsed blocks, inline renderings and highlighted code in three function-local static
 * hashes, without locking. Single lookups share one template that returns a hit, or makes, stores
 * and returns the value. Running prepareInlines on parsed blocks first fills the store that
 * inlineText reads, in one batch.
 */
#include "MDCache.h"

#include "MDShown.h"

#include <QSet>

namespace quorb::desk::MDCache {

namespace {

template <typename T, typename Make>
T cached(QHash<QString, T>& store, qsizetype limit, const QString& key, Make make) {
    const auto found = store.constFind(key);
    if (found != store.constEnd())
        return *found;
    // Checked before the insert: with a limit of 600 a store grows to 601, and the next miss
    // leaves it with one entry.
    if (store.size() > limit)
        store.clear();
    T value = make();
    store.insert(key, value);
    return value;
}

} // namespace

QHash<QString, QList<MD>>& blocks() {
    static QHash<QString, QList<MD>> store;
    return store;
}

QHash<QString, InlineText>& inlines() {
    static QHash<QString, InlineText> store;
    return store;
}

QHash<QString, HighlightedCode>& codes() {
    static QHash<QString, HighlightedCode> store;
    return store;
}

QList<MD> parse(const QString& text) {
    return cached(blocks(), blocksLimit, text, [&] { return MDShown::parse(text); });
}

InlineText inlineText(const QString& text) {
    return cached(inlines(), inlinesLimit, text, [&] { return InlineText::render(text); });
}

void prepareInlines(const QList<MD>& blocks) {
    QHash<QString, InlineText>& store = inlines();
    QStringList missing;
    // The store is filled only after the batch render, so repeated cells must be caught here.
    QSet<QString> seen;
    const auto want = [&](const QString& text) {
        if (!store.contains(text) && !seen.contains(text)) {
            seen.insert(text);
            missing << text;
        }
    };
    for (const MD& block : blocks) {
        if (block.kind == MD::Kind::table) {
            for (const QStringList& row : block.rows) {
                for (const QString& cell : row)
                    want(cell);
            }
        } else if (block.kind != MD::Kind::code && block.kind != MD::Kind::rule) {
            want(block.text);
        }
    }
    if (missing.isEmpty())
        return;
    const QList<InlineText> rendered = InlineText::renderAll(missing);
    // Entry by entry, under the same whole-clear rule as a single miss.
    for (qsizetype i = 0; i < missing.size(); ++i) {
        // A clear here may drop entries this batch needs; inlineText then renders them singly.
        if (store.size() > inlinesLimit)
            store.clear();
        store.insert(missing[i], rendered[i]);
    }
}

HighlightedCode highlighted(const QString& code, const QString& lang) {
    // Without the separator, "a" with "bc" and "ab" with "c" would share a key.
    const QString key = lang + QChar(u'\0') + code;
    return cached(codes(), codesLimit, key, [&] { return Highlight::code(code, lang); });
}

} // namespace quorb::desk::MDCache
