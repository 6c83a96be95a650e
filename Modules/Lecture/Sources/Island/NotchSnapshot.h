#pragma once

#include "IslandPhase.h"

#include <QList>
#include <QString>

namespace quorb::lecture {

// Sample island states with ready-made texts, to try the island without a lecture. Read by
// position: the order is fixed.
namespace NotchSnapshot {

struct Variant {
    QString name;
    IslandPhase phase;
    bool hasNotch;
    QString question;
    QString askedBy;
    QString answer;
    bool dimmed;
};

const QList<Variant>& variants();

} // namespace NotchSnapshot

} // namespace quorb::lecture
