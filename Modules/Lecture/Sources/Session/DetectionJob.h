#pragma once

#include "ImageAttachment.h"
#include "Questions/DetectionLane.h"
#include "Questions/DetectionStages.h"
#include "Speakers/SpeakerLabel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorb::lecture {

// One question put to an answer engine: transcript lines, an early partial line or the user's
// own question.
struct DetectionJob {
    // Labelled lines joined by "\n", or the user's question with its lead-in.
    QString newest;
    // The transcript segments covered; empty for early, typed and dropped jobs.
    QList<int> segmentIndices;
    // The asker's speech, seconds of captured audio; 0 when none.
    double askerStart = 0;
    double askerEnd = 0;
    DetectionStages stages;
    DetectionLane lane = DetectionLane::fast;
    // Fired from a partial line.
    bool isEarly = false;
    // Asked for by the user: shown without the supersession and duplicate checks.
    bool forced = false;
    // One per job; a merged job carries the ids of all jobs merged into it.
    QList<QUuid> ids;
    QList<ImageAttachment> images;
    // The asker when known without the speaker timeline.
    std::optional<SpeakerLabel> fixedAsker;
};

} // namespace quorb::lecture
