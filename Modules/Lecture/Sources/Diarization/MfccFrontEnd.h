#pragma once

#include <array>
#include <memory>
#include <vector>

namespace quorb::lecture {

// Mel cepstra of 16 kHz audio, fed in pieces of any length: one frame of `cepstrumLength`
// coefficients (c0 first) every 10 ms, 25.6 ms wide. Wraps the speech decoder's own front end.
class MfccFrontEnd {
public:
    static constexpr int cepstrumLength = 13;
    static constexpr int frameShift = 160; // samples
    using Frame = std::array<float, cepstrumLength>;

    // What the Lecture engine gives.
    class Implementation {
    public:
        virtual ~Implementation() = default;
        virtual std::vector<Frame> process(const std::vector<float>& samples) = 0;
        virtual void restart() = 0;
    };

    // Throws std::runtime_error when the front end cannot start.
    MfccFrontEnd();
    ~MfccFrontEnd();
    MfccFrontEnd(const MfccFrontEnd&) = delete;
    MfccFrontEnd& operator=(const MfccFrontEnd&) = delete;

    // The frames that the new samples complete, in order. Samples are floats in -1...1.
    std::vector<Frame> process(const std::vector<float>& samples) {
        return m_implementation->process(samples);
    }
    // Starts a new stream of frames.
    void restart() { m_implementation->restart(); }

private:
    std::unique_ptr<Implementation> m_implementation;
};

} // namespace quorb::lecture
