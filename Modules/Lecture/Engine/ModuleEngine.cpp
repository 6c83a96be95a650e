#include "ModuleEngine.h"

#include "DeviceAudioInput.h"
#include "PocketSphinxDecoder.h"
#include "SphinxFrontEnd.h"
#include "SphinxPitchTracker.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>

#include <memory>

namespace quorb::lecture {

namespace {
QList<QByteArray> inputIds() {
    QList<QByteArray> ids;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        ids << device.id();
    return ids;
}

class ModuleEngine final : public LectureEngine {
public:
    std::unique_ptr<SpeechDecoder> makeDecoder(const QString& modelDirectory) const override {
        return std::make_unique<PocketSphinxDecoder>(modelDirectory);
    }

    std::unique_ptr<MfccFrontEnd::Implementation> makeFrontEnd() const override {
        return std::make_unique<SphinxFrontEnd>();
    }

    std::unique_ptr<PitchTracker::Implementation> makePitchTracker() const override {
        return std::make_unique<SphinxPitchTracker>();
    }

    std::unique_ptr<AudioInput> makeMicrophone() const override {
        return std::make_unique<DeviceAudioInput>();
    }

    bool hasAudioInput() const override { return !QMediaDevices::audioInputs().isEmpty(); }

    void watchAudioInputs(QObject* owner, std::function<void()> changed) const override {
        // Qt 6.4's PulseAudio backend keeps its list current without always announcing it: a
        // microphone unplugged or plugged in is also found by looking at the list each second
        // (the list is held in memory; looking costs no call to the sound server). Both ways
        // compare with the list last announced, so one change is announced once.
        const auto seen = std::make_shared<QList<QByteArray>>(inputIds());
        const auto look = [notify = std::move(changed), seen] {
            QList<QByteArray> now = inputIds();
            if (now == *seen)
                return;
            *seen = std::move(now);
            notify();
        };
        auto* devices = new QMediaDevices(owner);
        QObject::connect(devices, &QMediaDevices::audioInputsChanged, owner, look);
        auto* poll = new QTimer(owner);
        QObject::connect(poll, &QTimer::timeout, owner, look);
        poll->start(1000);
    }
};
} // namespace

const LectureEngine& moduleEngine() {
    static const ModuleEngine engine;
    return engine;
}

} // namespace quorb::lecture
