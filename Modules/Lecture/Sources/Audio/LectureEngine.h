#pragma once

#include "AudioInput.h"
#include "MfccFrontEnd.h"
#include "PitchTracker.h"
#include "SpeechDecoder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace quorb::lecture {

// What Lecture needs of the speech engine and the sound server. It lives in a module of its own,
// loaded the first time Lecture needs it, so that the application starts without loading those
// libraries.
class LectureEngine {
public:
    virtual ~LectureEngine() = default;

    // The recognizer over the model in `modelDirectory`; throws std::runtime_error when it
    // cannot be loaded.
    virtual std::unique_ptr<SpeechDecoder> makeDecoder(const QString& modelDirectory) const = 0;
    // The speech decoder's cepstrum front end and pitch estimator, for telling speakers apart;
    // each throws std::runtime_error when it cannot start.
    virtual std::unique_ptr<MfccFrontEnd::Implementation> makeFrontEnd() const = 0;
    virtual std::unique_ptr<PitchTracker::Implementation> makePitchTracker() const = 0;
    // The default microphone (an input without a valid format when there is none).
    virtual std::unique_ptr<AudioInput> makeMicrophone() const = 0;
    // Whether the sound server offers an audio input, as last known, at once: made on the
    // interface thread, the answer never waits for the server. An input is assumed until the
    // server has first answered, which the watchers below are told.
    virtual bool hasAudioInput() const = 0;
    // Calls `changed` on the owner's thread at each change of the list of audio inputs, for as
    // long as `owner` lives.
    virtual void watchAudioInputs(QObject* owner, std::function<void()> changed) const = 0;

    // The module's file, and the folders it is looked for in, in order: the library folder
    // beside the executable's, then, for a program run from the build tree that named it
    // (Paths::setBuildTree), the build tree's. Nowhere else: an installed copy without the
    // module has no Lecture.
    static QString fileName();
    static QStringList standardFolders();
    // The engine of the first standard folder that holds the module, loaded once, from any
    // thread; null when none does or it cannot be loaded, with the reason in `error`.
    static const LectureEngine* shared(QString* error = nullptr);
    // The shared engine; throws std::runtime_error saying why when there is none.
    static const LectureEngine& required();
    // The engine of the module file at `path`, loaded (and kept loaded); null with the reason
    // in `error` when it cannot be.
    static const LectureEngine* load(const QString& path, QString* error = nullptr);
};

// The module's one entry point, `quorb_lecture_engine_1`, gives its engine.
using LectureEngineEntry = const LectureEngine* (*)();

} // namespace quorb::lecture
