#pragma once

#include "DiarizationRuntime.h"
#include "SampleRing.h"
#include "SerialQueue.h"
#include "Speakers/SpeakerDiarizer.h"

#include <QFuture>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace quorb::lecture {

// The speaker diarizer of the live lecture audio, on the device. Audio work runs on one worker
// thread of its own, in the order it was handed over; updates are delivered there too. Create
// it with std::make_shared: a load in progress keeps it alive.
class OnDeviceDiarizer : public SpeakerDiarizer,
                         public std::enable_shared_from_this<OnDeviceDiarizer> {
public:
    static constexpr int sampleRate = 16'000;

    // Loads nothing yet. Without a runtime, the local one.
    explicit OnDeviceDiarizer(std::shared_ptr<DiarizationRuntime> runtime = {});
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
    void load();
    void ingest(const std::vector<float>& samples);
    void runModel();
    void deliver(const std::vector<RuntimeSegment>& segments);
    void reportCostIfDue();
    void flushAndReset();

    std::shared_ptr<DiarizationRuntime> m_runtime;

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
    double m_lastFinalizedEnd = 0;
    double m_modelSeconds = 0;
    double m_embeddingSeconds = 0;
    long m_embeddingCount = 0;
    double m_audioSecondsSinceReport = 0;

    std::mutex m_prepLock; // guards m_prepareTask only
    std::shared_ptr<QFuture<void>> m_prepareTask;

    // Last: destroyed first, so no block runs on a half-destroyed adapter.
    SerialQueue m_queue;
};

} // namespace quorb::lecture
