/*
 * Finds the "/" or "@" word around a caret, lists what can complete it and splices a chosen item
 * back into the draft. Nothing is remembered between calls: `pathItems` and `apply` each run
 * `token` again, so they need the same draft and caret the list was made for. Prefix and equality
 * tests work on composed text and whole characters, while every offset handed out counts UTF-16
 * units of the draft.
 */
#include "Completion.h"

#include "DeskCommand.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace quorb::desk::Completion {

namespace {

bool isSpace(QChar c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Units as text, each lone surrogate (a caret splitting a pair) replaced by U+FFFD.
QString wellFormed(QStringView units) {
    QString out;
    out.reserve(units.size());
    for (qsizetype i = 0; i < units.size(); ++i) {
        const QChar c = units[i];
        if (c.isHighSurrogate() && i + 1 < units.size() && units[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(units[++i]);
        } else if (c.isSurrogate()) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(c);
        }
    }
    return out;
}

QString composed(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

// Both ends of the text count as boundaries, so an empty prefix or a full match passes without
// running the finder.
bool atCharacterBoundary(const QString& text, qsizetype position) {
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// Comparisons treat canonically equivalent text as equal and never split a character.
bool same(const QString& a, const QString& b) {
    return composed(a) == composed(b);
}

bool hasPrefix(const QString& text, const QString& prefix) {
    const QString a = composed(text);
    const QString p = composed(prefix);
    // The boundary test rejects a match that ends inside a character: "/x" is no prefix of "/x"
    // followed by U+0301, although the units match.
    return a.startsWith(p) && atCharacterBoundary(a, p.size());
}

bool hasSuffix(const QString& text, const QString& suffix) {
    const QString a = composed(text);
    const QString s = composed(suffix);
    return a.endsWith(s) && atCharacterBoundary(a, a.size() - s.size());
}

// The text without its first character.
QString dropFirst(const QString& text) {
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? QString() : text.mid(next);
}

bool startsCommand(const QString& draft) {
    for (const DeskCommand& command : DeskCommand::all()) {
        // The draft is the prefix here, not the command: "/model cl" passes while some command
        // text still begins with it.
        if (hasPrefix(command.text, draft))
            return true;
    }
    return false;
}

} // namespace

std::optional<CompletionToken> token(const QString& draft, std::optional<qsizetype> caret) {
    const qsizetype n = draft.size();
    const bool atEnd = !caret || *caret >= n;
    const qsizetype c = caret ? std::clamp<qsizetype>(*caret, 0, n) : n;

    // This must come before the word scan, which stops at the space: for "/model cl" it would see
    // only "cl" and find no token. Without a space the scan below gives the whole word anyway.
    if (atEnd && hasPrefix(draft, QStringLiteral("/")) && draft.contains(u' ') &&
        !draft.contains(u'\n') && startsCommand(draft))
        return CompletionToken{CompletionQuery::command(draft), 0, n};

    // The token covers the whole word, but the query is only its part before the caret. In "see
    // @src/main" with the caret at 11, the query is "src/ma" and the token spans 4 to 13, so
    // accepting replaces the "in" too.
    qsizetype start = c;
    while (start > 0 && !isSpace(draft[start - 1]))
        --start;
    qsizetype end = c;
    while (end < n && !isSpace(draft[end]))
        ++end;

    const QString word = wellFormed(QStringView(draft).mid(start, c - start));
    if (hasPrefix(word, QStringLiteral("@")))
        return CompletionToken{CompletionQuery::path(word.mid(1)), start, end};
    if (hasPrefix(word, QStringLiteral("/")))
        return CompletionToken{CompletionQuery::command(word), start, end};
    return std::nullopt;
}

QList<CompletionItem> commands(const QString& query, const QList<DeskSkill>& skills, bool whole) {
    QList<CompletionItem> items;
    // For a bare "/" the key is empty, which is a prefix of any name, so the named skills are all
    // listed.
    const QString key = dropFirst(query).toLower();
    for (const DeskSkill& skill : skills) {
        // A skill already typed in full has nothing left to complete.
        if (same(QLatin1Char('/') + skill.name, query))
            continue;
        bool taken = hasPrefix(skill.name, key);
        if (!taken && !skill.name.isEmpty()) {
            // With "tools:review", the key "rev" matches the last piece. A name made only of
            // colons leaves no pieces, hence the check before `last()`.
            const QStringList pieces = skill.name.split(u':', Qt::SkipEmptyParts);
            taken = !pieces.isEmpty() && hasPrefix(pieces.last(), key);
        }
        if (taken)
            items.append({QLatin1Char('/') + skill.name, skill.description});
    }
    if (whole) {
        for (const DeskCommand& command : DeskCommand::all()) {
            if (hasPrefix(command.text, query) && !same(command.text, query))
                items.append({command.text, command.label});
        }
    }
    return items;
}

QList<CompletionItem> pathItems(const std::optional<Found>& found, const QString& draft,
                                std::optional<qsizetype> caret) {
    const auto at = token(draft, caret);
    // An answer for "sr" must not show under "src", so the found query has to equal the one at the
    // caret.
    if (!at || !at->query.isPath() || !found || !same(found->query, at->query.text))
        return {};
    QList<CompletionItem> items;
    for (const QString& path : found->paths) {
        if (!same(path, at->query.text))
            items.append({path, path});
    }
    return items;
}

std::pair<QString, qsizetype> apply(const CompletionItem& item, const QString& draft,
                                    std::optional<qsizetype> caret) {
    const qsizetype n = draft.size();
    const auto at = token(draft, caret);
    if (!at)
        return {draft, caret ? std::min(*caret, n) : n};

    QString inserted;
    if (at->query.isPath()) {
        inserted = QLatin1Char('@') + item.insert;
        // A folder path ending in "/" gets no space, which keeps the token open so that completion
        // can go on inside the folder.
        if (!hasSuffix(item.insert, QStringLiteral("/")))
            inserted += QLatin1Char(' ');
    } else {
        inserted = item.insert;
        // A built-in command must stay exact to be recognised by `isCommand`, so only other items,
        // such as skills, get the space.
        if (!DeskCommand::isCommand(item.insert))
            inserted += QLatin1Char(' ');
    }
    qsizetype end = at->end;
    // Reuses a space that already follows the word. Accepting "src/a.txt" in "@sr now" at caret 3
    // gives "@src/a.txt now" with the caret at 11, not two spaces.
    if (inserted.endsWith(u' ') && end < n && draft[end] == u' ')
        ++end;
    const QStringView units(draft);
    const QString result =
        wellFormed(units.left(at->start)) + inserted + wellFormed(units.mid(end));
    // `wellFormed` swaps one unit for one unit, so the left part keeps its length and `start`
    // still holds in the result.
    return {result, at->start + inserted.size()};
}

} // namespace quorb::desk::Completion
