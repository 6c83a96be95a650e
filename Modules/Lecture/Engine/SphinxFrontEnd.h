#pragma once

#include "MfccFrontEnd.h"

#include <vector>

struct fe_s;
struct cmd_ln_s;

namespace quorb::lecture {

// Mel cepstra from the speech decoder's own front end.
class SphinxFrontEnd final : public MfccFrontEnd::Implementation {
public:
    using Frame = MfccFrontEnd::Frame;
    static constexpr int cepstrumLength = MfccFrontEnd::cepstrumLength;

    // Throws std::runtime_error when the front end cannot start.
    SphinxFrontEnd();
    ~SphinxFrontEnd() override;
    SphinxFrontEnd(const SphinxFrontEnd&) = delete;
    SphinxFrontEnd& operator=(const SphinxFrontEnd&) = delete;

    std::vector<Frame> process(const std::vector<float>& samples) override;
    void restart() override;

private:
    cmd_ln_s* m_config = nullptr;
    fe_s* m_fe = nullptr;
    std::vector<short> m_pcm;
};

} // namespace quorb::lecture
