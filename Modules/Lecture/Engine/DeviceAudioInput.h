#pragma once

#include "AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>

#include <memory>

class QThread;

namespace quorb::lecture {

class DeviceAudioReader;

// A microphone through Qt Multimedia: the device's own rate and channel count, read on a thread
// of its own and cut into blocks of a fixed size.
class DeviceAudioInput : public AudioInput {
public:
    // The system's default input device, as it is when this is made.
    DeviceAudioInput();
    // That device; a null device is no usable input.
    explicit DeviceAudioInput(QAudioDevice device);
    ~DeviceAudioInput() override;

    AudioFormat format() const override;
    void start(qsizetype framesPerBlock, Sink sink) override;
    void stop() override;
    bool answers(double timeout) const override;

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QThread> m_thread;
    DeviceAudioReader* m_reader = nullptr;
};

} // namespace quorb::lecture
