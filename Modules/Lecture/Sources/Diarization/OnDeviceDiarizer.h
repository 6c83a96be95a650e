#pragma once

#include "DiarizationRuntime.h"
#include "SampleRing.h"
#include "SerialQueue.h"
#include "Speakers/SpeakerDiarizer.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace quorb::lecture {

// The speaker diarizer of the live lecture audio, on the device. Audio work runs on one worker
// thread of its own, in the order it was handed over; updates are delivered there too. At most
// `maxQueuedSeconds` of audio wait for that worker: when it falls further behind, the oldest
// waiting audio is dropped (a diagnostic line says so) and span times stay on the session's
// clock. Create it with std::make_shared: a load in progress keeps it alive.
class OnDeviceDiarizer : public SpeakerDiarizer,
                         public std::enable_shared_from_this<OnDeviceDiarizer> {
public:
    static constexpr int sampleRate = 16'000;
    static constexpr double defaultMaxQueuedSeconds = 30;

    // Loads nothing yet. Without a runtime, the local one.
    explicit OnDeviceDiarizer(std::shared_ptr<DiarizationRuntime> runtime = {},
                              double maxQueuedSeconds = defaultMaxQueuedSeconds);
    ~OnDeviceDiarizer() override;

    QCoro::Task<void> prepare() override;
    void append(const std::vector<float>& samples) override;
    UpdateHandler onUpdate() const override;
    void setOnUpdate(UpdateHandler handler) override;
    QCoro::Task<void> finish() override;

    // The line written to "latency.log" once per minute of processed audio.
    static QString costLine(double audioSeconds, double modelSeconds, long embeddingCount,
                            double embeddingSeconds);

private:
    // Audio handed over and not yet worked on, and the ends of listening runs, in order.
    struct Inbox {
        struct Item {
            std::vector<float> samples;
            // Position of the first sample in its listening run.
            std::int64_t at = 0;
            // Set: the run ends here (finish()).
            std::shared_ptr<QPromise<void>> finished;
        };
        std::mutex mutex;
        std::deque<Item> items;
        std::int64_t queuedSamples = 0;
        // Samples handed over in the current run, dropped ones included.
        std::int64_t appended = 0;
        // A block that works through the items is scheduled.
        bool draining = false;
    };

    void schedule(std::unique_lock<std::mutex>& lock);
    void drain();
    void load();
    void ingest(const std::vector<float>& samples, std::int64_t at);
    void skipTo(std::int64_t at);
    double sessionTime(float modelSeconds, bool endOfStretch) const;
    void runModel();
    void deliver(const std::vector<RuntimeSegment>& segments);
    void reportCostIfDue();
    void flushAndReset();

    std::shared_ptr<DiarizationRuntime> m_runtime;
    const std::int64_t m_maxQueuedSamples;

    mutable std::mutex m_handlerMutex;
    UpdateHandler m_onUpdate;

    // From here to m_audioSecondsSinceReport: touched on the queue only.
    std::unique_ptr<StreamingDiarizer> m_live;
    std::unique_ptr<SpeakerEmbeddingExtractor> m_embedder;
    SampleRing m_ring;
    std::vector<float> m_pending;
    std::set<QUuid> m_seen;
    std::int64_t m_samplesFed = 0;
    std::optional<double> m_modelOffset;
    // Samples given to the model in this run.
    std::int64_t m_modelSamples = 0;
    // Where audio was dropped after the model started: from each model time on (seconds), the
    // session time is that much later than the model's.
    std::vector<std::pair<double, double>> m_modelBreaks;
    std::int64_t m_droppedSamples = 0;
    double m_reportedDrop = 0;
    double m_lastFinalizedEnd = 0;
    double m_modelSeconds = 0;
    double m_embeddingSeconds = 0;
    long m_embeddingCount = 0;
    double m_audioSecondsSinceReport = 0;

    std::mutex m_prepLock; // guards m_prepareTask only
    std::shared_ptr<QFuture<void>> m_prepareTask;

    Inbox m_inbox;

    // Last: destroyed first, so no block runs on a half-destroyed adapter.
    SerialQueue m_queue;
};

} // namespace quorb::lecture
