#pragma once

#include "CompletionItem.h"
#include "CompletionToken.h"
#include "DeskSkill.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quorb::desk {

// The compose bar's completion engine: pure functions over the draft and the caret, which is a
// UTF-16 offset (absent means the end of the draft).
namespace Completion {

// A path lookup's answer: the query it answered and the paths it found, in the service's order.
struct Found {
    QString query;
    QStringList paths;
};

// The "/" or "@" word at the caret, if any. A draft that is the beginning of a built-in command
// with its argument ("/model cl") is one token while the caret is at its end.
std::optional<CompletionToken> token(const QString& draft,
                                     std::optional<qsizetype> caret = std::nullopt);

// Skills first (by name or by the last ":" piece of the name), then, when the token is the
// whole draft, the built-in commands that extend the query.
QList<CompletionItem> commands(const QString& query, const QList<DeskSkill>& skills, bool whole);

// The found paths for the path token at the caret, or nothing when the lookup is stale.
QList<CompletionItem> pathItems(const std::optional<Found>& found, const QString& draft,
                                std::optional<qsizetype> caret = std::nullopt);

// Replaces the token at the caret with the item; returns the new draft and caret.
std::pair<QString, qsizetype> apply(const CompletionItem& item, const QString& draft,
                                    std::optional<qsizetype> caret = std::nullopt);

} // namespace Completion

} // namespace quorb::desk
