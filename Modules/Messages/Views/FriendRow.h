#pragma once

#include "PlainButton.h"
#include "SPerson.h"
#include "Seen.h"
#include "Theme.h"

#include <optional>

class QLabel;

namespace quorb {
class ElidedLabel;
}

namespace quorb::messages {

class PresenceDot;

// A friend in the list column: presence dot, name and where the friend is. A click messages the
// friend; it is disabled without a subject and while the friend's conversation is being started.
class FriendRow : public PlainButton {
    Q_OBJECT
public:
    FriendRow(const Theme& theme, QWidget* parent = nullptr);

    void set(const SPerson& friendPerson, const std::optional<Seen>& seen, bool busy);

    ElidedLabel* nameLabel() const { return m_name; }
    QLabel* whereLabel() const { return m_where; }
    PresenceDot* dot() const { return m_dot; }

private:
    PresenceDot* m_dot;
    ElidedLabel* m_name;
    QLabel* m_where;
};

} // namespace quorb::messages
