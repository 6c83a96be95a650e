#pragma once

#include <vector>

namespace quorb::lecture {

// Tells speech from silence on 10 ms frames by their level against a tracked noise floor and
// speech peak. A stretch of speech opens after a few loud frames in a row and closes only after
// a pause as long as the hangover, so gaps between words stay inside it.
class SpeechActivityDetector {
public:
    static constexpr int frameLength = 160; // samples at 16 kHz
    static constexpr int onsetFrames = 3;
    static constexpr int hangoverFrames = 30;

    struct Frame {
        double level = 0;  // dB of full scale
        bool loud = false; // above the threshold
    };

    // The frames completed by the new samples (floats in -1...1).
    std::vector<Frame> process(const std::vector<float>& samples);
    void reset();

private:
    Frame classify(double level);

    std::vector<float> m_partial;
    double m_floor = 0;
    double m_peak = -100;
    bool m_started = false;
};

} // namespace quorb::lecture
