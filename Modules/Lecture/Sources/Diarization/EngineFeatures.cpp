/*
 * Constructs the cepstral front end and the pitch tracker, each around its own implementation
 * obtained from the required LectureEngine.
 */
#include "LectureEngine.h"
#include "MfccFrontEnd.h"
#include "PitchTracker.h"

namespace quorb::lecture {

MfccFrontEnd::MfccFrontEnd()
    : m_implementation(LectureEngine::required().makeFrontEnd()) {}

MfccFrontEnd::~MfccFrontEnd() = default;

PitchTracker::PitchTracker()
    : m_implementation(LectureEngine::required().makePitchTracker()) {}

PitchTracker::~PitchTracker() = default;

} // namespace quorb::lecture
