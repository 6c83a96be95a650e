#include "ModuleEngine.h"

#include "DeviceAudioInput.h"
#include "PocketSphinxDecoder.h"
#include "SoundSources.h"
#include "SphinxFrontEnd.h"
#include "SphinxPitchTracker.h"

#include <memory>

namespace quorb::lecture {

namespace {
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

    bool hasAudioInput() const override {
        // Asked on the interface thread: never waits for a server that answers slowly. Until it
        // has answered, an input is assumed; its first answer is announced to the watchers.
        const std::optional<SoundInputs> inputs = SoundSources::shared().known();
        return !inputs || !inputs->names.isEmpty();
    }

    void watchAudioInputs(QObject* owner, std::function<void()> changed) const override {
        SoundSources::shared().watch(owner, std::move(changed));
    }
};
} // namespace

const LectureEngine& moduleEngine() {
    static const ModuleEngine engine;
    return engine;
}

} // namespace quorb::lecture
