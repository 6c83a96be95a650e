#include "AudioCapture.h"

#include "AudioCaptureError.h"
#include "LectureEngine.h"

#include <limits>

namespace quorb::lecture {

namespace {
constexpr qint64 noAudioYet = std::numeric_limits<qint64>::min();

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
    m_firstAudio = std::make_shared<std::atomic<qint64>>(noAudioYet);
    m_input->start(blockFrames, [consumers, first = m_firstAudio](const AudioBuffer& buffer) {
        if (first->load() == noAudioYet && buffer.format.sampleRate > 0) {
            const qint64 length =
                qRound64(double(buffer.frameLength()) * 1000 / buffer.format.sampleRate);
            first->store(QDateTime::currentMSecsSinceEpoch() - length);
        }
        for (const auto& consumer : *consumers)
            consumer(buffer);
    });
    m_startedAt = QDateTime::currentDateTime();
    m_running = true;
}

QDateTime AudioCapture::startedAt() const {
    const qint64 first = m_firstAudio ? m_firstAudio->load() : noAudioYet;
    return first == noAudioYet ? m_startedAt : QDateTime::fromMSecsSinceEpoch(first);
}

void AudioCapture::stop() {
    if (m_running) {
        m_input->stop();
        m_running = false;
    }
    m_consumers.clear();
}

} // namespace quorb::lecture
