#pragma once

#include <QString>

namespace quorb::desk {

// One completion: the text put into the draft (also its identity) and the text shown beside it.
struct CompletionItem {
    QString insert;
    QString label;

    const QString& id() const { return insert; }

    friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

} // namespace quorb::desk
