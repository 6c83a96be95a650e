#include "OnDeviceDiarizer.h"

#include "DiagnosticLog.h"
#include "LocalDiarizationRuntime.h"
#include "Logging.h"

#include <QPromise>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorb::lecture {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

OnDeviceDiarizer::OnDeviceDiarizer(std::shared_ptr<DiarizationRuntime> runtime)
    : m_runtime(runtime ? std::move(runtime) : std::make_shared<LocalDiarizationRuntime>()) {}

OnDeviceDiarizer::~OnDeviceDiarizer() = default;

QCoro::Task<void> OnDeviceDiarizer::prepare() {
    std::shared_ptr<QFuture<void>> task;
    {
        std::lock_guard lock(m_prepLock);
        if (!m_prepareTask) {
            // The load holds the adapter until it ends.
            auto self = shared_from_this();
            m_prepareTask =
                std::make_shared<QFuture<void>>(QtConcurrent::run([self](QPromise<void>& promise) {
                    try {
                        self->load();
                    } catch (...) {
                        promise.setException(std::current_exception());
                    }
                }));
        }
        task = m_prepareTask;
    }
    try {
        const QFuture<void> future = *task;
        co_await future;
    } catch (...) {
        // The next caller loads again. Only the failed load is dropped, not a newer one.
        {
            std::lock_guard lock(m_prepLock);
            if (m_prepareTask == task)
                m_prepareTask.reset();
        }
        throw;
    }
}

void OnDeviceDiarizer::load() {
    bool loaded = false;
    m_queue.sync([&] { loaded = m_live != nullptr; });
    if (loaded)
        return;
    const auto start = Clock::now();

    std::unique_ptr<StreamingDiarizer> live = m_runtime->createStreamingDiarizer();
    live->initialize(m_runtime->obtainStreamingModel());

    std::unique_ptr<SpeakerEmbeddingExtractor> embedder;
    try {
        embedder = m_runtime->createEmbeddingExtractor(m_runtime->obtainEmbeddingModels());
    } catch (const std::exception& e) {
        qCCritical(diarizerLog, "speaker embedding model unavailable: %s", e.what());
    }

    const bool hasEmbedder = embedder != nullptr;
    m_queue.sync([&] {
        m_live = std::move(live);
        m_embedder = std::move(embedder);
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    qCInfo(diarizerLog, "diarizer ready in %ld ms (embeddings: %s)", long(ms.count()),
           hasEmbedder ? "true" : "false");
}

void OnDeviceDiarizer::append(const std::vector<float>& samples) {
    // Queued blocks die with the queue, which the adapter owns: nothing runs once it is gone.
    m_queue.async([this, samples] { ingest(samples); });
}

SpeakerDiarizer::UpdateHandler OnDeviceDiarizer::onUpdate() const {
    std::lock_guard lock(m_handlerMutex);
    return m_onUpdate;
}

void OnDeviceDiarizer::setOnUpdate(UpdateHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_onUpdate = std::move(handler);
}

QCoro::Task<void> OnDeviceDiarizer::finish() {
    // A dropped block (the adapter went away) cancels the promise, which also wakes the caller.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    m_queue.async([this, promise] {
        flushAndReset();
        promise->finish();
    });
    co_await done;
}

void OnDeviceDiarizer::ingest(const std::vector<float>& samples) {
    const std::int64_t before = m_samplesFed;
    m_samplesFed += static_cast<std::int64_t>(samples.size());
    m_ring.append(samples);
    if (!m_live)
        return;
    if (!m_modelOffset)
        m_modelOffset = double(before) / sampleRate;
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    if (m_pending.size() >= std::size_t(sampleRate))
        runModel();
}

void OnDeviceDiarizer::runModel() {
    if (!m_live || m_pending.empty())
        return;
    std::vector<float> chunk;
    chunk.swap(m_pending);
    const auto start = Clock::now();
    std::optional<TimelineUpdate> update;
    try {
        update = m_live->process(chunk, sampleRate);
    } catch (const std::exception& e) {
        qCCritical(diarizerLog, "diarizer process failed: %s", e.what());
        return;
    }
    m_modelSeconds += secondsSince(start);
    m_audioSecondsSinceReport += double(chunk.size()) / sampleRate;
    if (update)
        deliver(update->finalized);
    reportCostIfDue();
}

void OnDeviceDiarizer::deliver(const std::vector<RuntimeSegment>& segments) {
    const double offset = m_modelOffset.value_or(0);
    std::vector<DiarizedSpan> spans;
    for (const RuntimeSegment& segment : segments) {
        if (!m_seen.insert(segment.id).second)
            continue;
        // Frame times in single precision, as the runtime counts them; the offset in double.
        const float startProduct = float(segment.startFrame) * segment.frameDuration;
        const float endProduct = float(segment.endFrame) * segment.frameDuration;
        const double start = double(startProduct) + offset;
        const double end = double(endProduct) + offset;
        if (!(end > start))
            continue;
        std::optional<std::vector<float>> embedding;
        if (end - start >= 1.5 && m_embedder) {
            const auto clip = m_ring.slice(start, std::min(start + 10, end), sampleRate);
            if (clip) {
                const auto began = Clock::now();
                try {
                    embedding = m_embedder->extract(*clip);
                } catch (const std::exception&) {
                    embedding.reset();
                }
                m_embeddingSeconds += secondsSince(began);
                m_embeddingCount += 1;
            }
        }
        DiarizedSpan span;
        span.start = start;
        span.end = end;
        span.clusterID = QString::number(segment.speakerIndex);
        span.embedding = std::move(embedding);
        span.quality = double(segment.activity);
        spans.push_back(std::move(span));
        m_lastFinalizedEnd = std::max(m_lastFinalizedEnd, end);
    }
    if (spans.empty())
        return;
    if (const UpdateHandler handler = onUpdate())
        handler(DiarizationUpdate{std::move(spans), m_lastFinalizedEnd, std::nullopt});
}

QString OnDeviceDiarizer::costLine(double audioSeconds, double modelSeconds, long embeddingCount,
                                   double embeddingSeconds) {
    const double percent = audioSeconds > 0 ? modelSeconds / audioSeconds * 100 : 0;
    const double each = embeddingCount == 0 ? 0 : embeddingSeconds / double(embeddingCount) * 1000;
    char line[256];
    std::snprintf(line, sizeof line,
                  "diarizer: %.0f s audio, live model %.2f s (%.1f%% of real time), %ld "
                  "voiceprints %.2f s (%.0f ms each)",
                  audioSeconds, modelSeconds, percent, embeddingCount, embeddingSeconds, each);
    return QString::fromUtf8(line);
}

void OnDeviceDiarizer::reportCostIfDue() {
    if (m_audioSecondsSinceReport < 60)
        return;
    DiagnosticLog::append(
        costLine(m_audioSecondsSinceReport, m_modelSeconds, m_embeddingCount, m_embeddingSeconds),
        DiagnosticLog::latencyLog);
    m_modelSeconds = 0;
    m_embeddingSeconds = 0;
    m_embeddingCount = 0;
    m_audioSecondsSinceReport = 0;
}

void OnDeviceDiarizer::flushAndReset() {
    if (m_live) {
        runModel();
        try {
            if (const auto update = m_live->finalizeSession())
                deliver(update->finalized);
        } catch (const std::exception& e) {
            qCCritical(diarizerLog, "diarizer finalize failed: %s", e.what());
        }
        if (const UpdateHandler handler = onUpdate())
            handler(DiarizationUpdate{{}, double(m_samplesFed) / sampleRate, std::nullopt});
        m_live->reset();
    }
    m_pending.clear();
    m_seen.clear();
    m_samplesFed = 0;
    m_modelOffset.reset();
    m_lastFinalizedEnd = 0;
    m_ring = SampleRing{};
}

} // namespace quorb::lecture
