#pragma once

#include <QStringList>

namespace quorb::lecture {

// The two ways a detection request is made: the routine lane sends batches of ordinary final
// segments; the fast lane sends question-like segments at once, early fires on unfinished speech
// and the student's explicit asks. Each lane fills the detection message differently.
enum class DetectionLane { routine, fast };

namespace DetectionLanes {

// How many of the de-duplicator's recent questions are asked for.
inline constexpr int recentQuestionsLimit = 5;

// The stretch of earlier transcript sent as context.
struct ContextWindow {
    double seconds;
    int maxCharacters;
};

// Routine: 30 s and 2500 characters. Fast: 10 s and 800 characters, and only while the session is
// starting, listening or stopping (otherwise the fast lane sends no context).
ContextWindow contextWindow(DetectionLane lane);

// The class notes kept for a lane: the class memory's prompt text with this many characters and
// past lectures.
struct ClassNotesSize {
    int maxCharacters;
    int lectures;
};

ClassNotesSize classNotesSize(DetectionLane lane);

// The "already handled" list of a request, from the de-duplicator's recent questions: all of them
// on the routine lane; on the fast lane none for a forced request, else the newest three.
QStringList alreadyHandled(DetectionLane lane, const QStringList& recentQuestions, bool forced);

// The fast lane sends no rolling summary, so its message reads "(none yet)".
bool sendsSummary(DetectionLane lane);

} // namespace DetectionLanes

} // namespace quorb::lecture
