#include "AudioCapture.h"

#include "AudioCaptureError.h"
#include "LectureEngine.h"

namespace quorb::lecture {

namespace {
// Stands for the microphone when the engine cannot be loaded: no usable input.
class NoAudioInput final : public AudioInput {
public:
    AudioFormat format() const override { return {}; }
    void start(qsizetype, Sink) override {}
    void stop() override {}
};

std::unique_ptr<AudioInput> microphone() {
    if (const LectureEngine* engine = LectureEngine::shared())
        return engine->makeMicrophone();
    return std::make_unique<NoAudioInput>();
}
} // namespace

AudioCapture::AudioCapture(std::unique_ptr<AudioInput> input)
    : m_input(input ? std::move(input) : microphone())
    , m_startedAt(QDateTime::currentDateTime()) {}

AudioCapture::~AudioCapture() {
    stop();
}

void AudioCapture::addConsumer(Consumer consumer) {
    m_consumers.push_back(std::move(consumer));
}

void AudioCapture::start() {
    if (m_running)
        return;
    if (!m_input->format().isValid())
        throw AudioCaptureError::noInput();
    // The running input works on this copy, so the list itself needs no lock.
    auto consumers = std::make_shared<const std::vector<Consumer>>(m_consumers);
    m_input->start(blockFrames, [consumers](const AudioBuffer& buffer) {
        for (const auto& consumer : *consumers)
            consumer(buffer);
    });
    m_startedAt = QDateTime::currentDateTime();
    m_running = true;
}

void AudioCapture::stop() {
    if (m_running) {
        m_input->stop();
        m_running = false;
    }
    m_consumers.clear();
}

} // namespace quorb::lecture
