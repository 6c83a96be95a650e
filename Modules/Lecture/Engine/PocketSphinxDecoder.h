#pragma once

#include "SpeechDecoder.h"
#include "SpeechModel.h"

#include <QString>

struct ps_decoder_s;
struct cmd_ln_s;

namespace quorb::lecture {

// The on-device recognizer: PocketSphinx with an acoustic model, a language model and a
// pronunciation dictionary from one model folder.
class PocketSphinxDecoder : public SpeechDecoder {
public:
    // The US English model as Debian installs it.
    static QString defaultModelDirectory() { return SpeechModel::defaultDirectory(); }
    // Whether every file the decoder loads from `modelDirectory` is there.
    static bool hasModel(const QString& modelDirectory) {
        return SpeechModel::isInstalled(modelDirectory);
    }

    // Loads the model; throws std::runtime_error when it cannot.
    explicit PocketSphinxDecoder(const QString& modelDirectory);
    ~PocketSphinxDecoder() override;
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    void process(const std::int16_t* samples, std::size_t count) override;
    bool inSpeech() const override;
    SpeechHypothesis partial() override;
    SpeechHypothesis endUtterance() override;

private:
    void startUtterance();
    SpeechHypothesis hypothesis();

    cmd_ln_s* m_config = nullptr;
    ps_decoder_s* m_decoder = nullptr;
};

} // namespace quorb::lecture
