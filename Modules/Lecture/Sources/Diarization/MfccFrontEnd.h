#pragma once

#include <array>
#include <vector>

struct fe_s;
struct cmd_ln_s;

namespace quorb::lecture {

// Mel cepstra of 16 kHz audio, fed in pieces of any length: one frame of `cepstrumLength`
// coefficients (c0 first) every 10 ms, 25.6 ms wide. Wraps the speech decoder's own front end.
class MfccFrontEnd {
public:
    static constexpr int cepstrumLength = 13;
    static constexpr int frameShift = 160; // samples
    using Frame = std::array<float, cepstrumLength>;

    MfccFrontEnd();
    ~MfccFrontEnd();
    MfccFrontEnd(const MfccFrontEnd&) = delete;
    MfccFrontEnd& operator=(const MfccFrontEnd&) = delete;

    // The frames that the new samples complete, in order. Samples are floats in -1...1.
    std::vector<Frame> process(const std::vector<float>& samples);
    // Starts a new stream of frames.
    void restart();

private:
    cmd_ln_s* m_config = nullptr;
    fe_s* m_fe = nullptr;
    std::vector<short> m_pcm;
};

} // namespace quorb::lecture
