#pragma once

#include "TranscriptActions.h"

class QMenu;

namespace quorb::lecture {

// The speaker menu of a transcript row: "Teacher", the class's student voices, "New student…",
// "Not this person" and "Answer this".
namespace SpeakerMenu {

// Replaces the menu's items with those for the row `rowID`, reading the profiles now.
void populate(QMenu* menu, qint64 rowID, const TranscriptActions& actions);

// The dialog that asks a new student's name.
std::optional<QString> askNewStudentName();

} // namespace SpeakerMenu

} // namespace quorb::lecture
