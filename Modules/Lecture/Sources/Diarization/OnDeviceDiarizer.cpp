/*
 * Turns live lecture audio into finalized speaker spans on the session's clock. Calling threads
 * only put audio and run ends into a locked inbox; one drain block on the serial queue takes them
 * in order, feeds the model chunks of a second or more (a run's last may be shorter), and sends
 * finalized segments through deduplication, time mapping and voiceprint extraction to the handler.
 * The model's clock counts only audio it was given, so offsets recorded at each gap turn its times
 * back into session times. Until prepare() has loaded a model, audio only moves the clock and
 * fills the ring.
 */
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

// A negative limit counts as 0, which leaves just the newest audio item waiting. The default of 30
// s gives 480,000 samples.
OnDeviceDiarizer::OnDeviceDiarizer(std::shared_ptr<DiarizationRuntime> runtime,
                                   double maxQueuedSeconds)
    : m_runtime(runtime ? std::move(runtime) : std::make_shared<LocalDiarizationRuntime>())
    , m_maxQueuedSamples(std::int64_t(std::max(0.0, maxQueuedSeconds) * sampleRate)) {}

OnDeviceDiarizer::~OnDeviceDiarizer() = default;

QCoro::Task<void> OnDeviceDiarizer::prepare() {
    std::shared_ptr<QFuture<void>> task;
    {
        // Callers that arrive during a load share its future, and after a success the kept future
        // returns at once. The lock ends before the wait, so a suspended coroutine never holds it.
        std::lock_guard lock(m_prepLock);
        if (!m_prepareTask) {
            // The load holds the adapter until it ends.
            auto self = shared_from_this();
            m_prepareTask =
                std::make_shared<QFuture<void>>(QtConcurrent::run([self](QPromise<void>& promise) {
                    try {
                        self->load();
                    } catch (...) {
                        // Stored in the future, the failure reaches the callers that await it
                        // instead of ending on the pool thread.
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
    // m_live belongs to the queue, so even this check runs there, behind any audio work already
    // scheduled.
    m_queue.sync([&] { loaded = m_live != nullptr; });
    if (loaded)
        return;
    const auto start = Clock::now();

    // The slow creation stays on the calling thread, so the queue can go on taking in audio. A
    // failure here leaves load() and fails prepare().
    std::unique_ptr<StreamingDiarizer> live = m_runtime->createStreamingDiarizer();
    live->initialize(m_runtime->obtainStreamingModel());

    std::unique_ptr<SpeakerEmbeddingExtractor> embedder;
    // Voiceprints are optional: without an extractor, spans are still delivered, just with no
    // embedding.
    try {
        embedder = m_runtime->createEmbeddingExtractor(m_runtime->obtainEmbeddingModels());
    } catch (const std::exception& e) {
        qCCritical(diarizerLog, "speaker embedding model unavailable: %s", e.what());
    }

    // Read before the move below empties the pointer.
    const bool hasEmbedder = embedder != nullptr;
    // Both pointers change in one block, so no audio work sees the model without its extractor.
    m_queue.sync([&] {
        m_live = std::move(live);
        m_embedder = std::move(embedder);
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    qCInfo(diarizerLog, "diarizer ready in %ld ms (embeddings: %s)", long(ms.count()),
           hasEmbedder ? "true" : "false");
}

void OnDeviceDiarizer::append(const std::vector<float>& samples) {
    if (samples.empty())
        return;
    std::unique_lock lock(m_inbox.mutex);
    const auto count = std::int64_t(samples.size());
    // The position is taken before the count grows, so a run's first item is at 0. Dropped audio
    // stays counted, which lets ingest() see the gap.
    m_inbox.items.push_back({samples, m_inbox.appended, nullptr});
    m_inbox.appended += count;
    m_inbox.queuedSamples += count;
    // The worker fell behind: the oldest audio goes (never a run's end), so memory and the wait
    // in finish() stay bounded.
    for (auto it = m_inbox.items.begin();
         m_inbox.queuedSamples > m_maxQueuedSamples && it != m_inbox.items.end();) {
        // The newest item stays even when it alone exceeds the limit. With a limit of 480,000 and
        // items of 16,000 samples, the 31st brings the total to 496,000 and the oldest one goes.
        if (it->finished || std::next(it) == m_inbox.items.end()) {
            ++it;
            continue;
        }
        m_inbox.queuedSamples -= std::int64_t(it->samples.size());
        it = m_inbox.items.erase(it);
    }
    schedule(lock);
}

// Takes the inbox lock held. It unlocks only when it schedules a block; otherwise the caller's
// lock object releases it. The flag keeps it to one drain block at a time, however many items
// arrive.
void OnDeviceDiarizer::schedule(std::unique_lock<std::mutex>& lock) {
    if (m_inbox.draining)
        return;
    m_inbox.draining = true;
    lock.unlock();
    // Blocks die with the queue, which the adapter owns: nothing runs once it is gone.
    m_queue.async([this] { drain(); });
}

void OnDeviceDiarizer::drain() {
    for (;;) {
        Inbox::Item item;
        {
            std::lock_guard lock(m_inbox.mutex);
            if (m_inbox.items.empty()) {
                // Cleared under the same lock that found the inbox empty. An item added right
                // after this sees the flag down and schedules a new block, so none is left
                // stranded.
                m_inbox.draining = false;
                return;
            }
            item = std::move(m_inbox.items.front());
            m_inbox.items.pop_front();
            m_inbox.queuedSamples -= std::int64_t(item.samples.size());
        }
        if (item.finished) {
            // The flush comes before the promise is finished, so the run's updates have been
            // delivered when finish() resumes.
            flushAndReset();
            item.finished->finish();
        } else {
            ingest(item.samples, item.at);
        }
    }
}

SpeakerDiarizer::UpdateHandler OnDeviceDiarizer::onUpdate() const {
    // Returns a copy, so the handler is called without this lock and may itself replace the
    // handler.
    std::lock_guard lock(m_handlerMutex);
    return m_onUpdate;
}

void OnDeviceDiarizer::setOnUpdate(UpdateHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_onUpdate = std::move(handler);
}

QCoro::Task<void> OnDeviceDiarizer::finish() {
    // A promise dropped unfinished (the adapter went away) is cancelled, which also wakes the
    // caller.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    {
        std::unique_lock lock(m_inbox.mutex);
        // Adding the run's end and zeroing the position happen under one lock, so no append() can
        // slip between them with a position from the old run.
        m_inbox.items.push_back({{}, m_inbox.appended, promise});
        // Audio handed over from now on belongs to the next run.
        m_inbox.appended = 0;
        schedule(lock);
    }
    co_await done;
}

void OnDeviceDiarizer::ingest(const std::vector<float>& samples, std::int64_t at) {
    // A position beyond what was fed means that audio in between was dropped: with 160,000 samples
    // fed and an item at 192,000, 2 s are missing.
    if (at > m_samplesFed)
        skipTo(at);
    const std::int64_t before = m_samplesFed;
    m_samplesFed += static_cast<std::int64_t>(samples.size());
    m_ring.append(samples);
    if (!m_live)
        return;
    // The model's time zero is the first audio it gets. If 48,000 samples went by before it was
    // loaded, the offset is 3 s.
    if (!m_modelOffset)
        m_modelOffset = double(before) / sampleRate;
    m_modelSamples += static_cast<std::int64_t>(samples.size());
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    if (m_pending.size() >= std::size_t(sampleRate))
        runModel();
}

void OnDeviceDiarizer::skipTo(std::int64_t at) {
    const std::int64_t gap = at - m_samplesFed;
    m_droppedSamples += gap;
    m_samplesFed = at;
    // Clips are cut by session time: the ring starts again after the gap.
    m_ring = SampleRing{};
    m_ring.startIndex = at;
    if (m_modelOffset) {
        const double modelTime = double(m_modelSamples) / sampleRate;
        // Offsets add up over gaps. With a first offset of 3 s and a 2 s gap at model time 10, the
        // break is (10, 5), and model time 12 becomes session time 17.
        const double offset =
            (m_modelBreaks.empty() ? *m_modelOffset : m_modelBreaks.back().second) +
            double(gap) / sampleRate;
        m_modelBreaks.emplace_back(modelTime, offset);
        // Segments are finalized within seconds of their audio: older breaks are not needed.
        const double keepFrom = modelTime - 300;
        auto first = m_modelBreaks.begin();
        // The last break before the cutoff is kept, because its offset still holds for times up to
        // the next one.
        while (std::next(first) != m_modelBreaks.end() && std::next(first)->first < keepFrom)
            ++first;
        m_modelBreaks.erase(m_modelBreaks.begin(), first);
    }
    // One line when dropping begins, then one per further 10 s dropped.
    const double dropped = double(m_droppedSamples) / sampleRate;
    if (m_reportedDrop == 0 || dropped - m_reportedDrop >= 10) {
        const QString line = QStringLiteral("diarizer: fell behind, dropped the oldest audio "
                                            "(%1 s so far)")
                                 .arg(dropped, 0, 'f', 1);
        qCWarning(diarizerLog, "%s", qPrintable(line));
        DiagnosticLog::append(line, DiagnosticLog::latencyLog);
        m_reportedDrop = dropped;
    }
}

// A time exactly on a break belongs to the side its segment lies on. With a first offset of 3 and
// a break (10, 5), a segment ending at 10 ends at 13, while one starting at 10 starts at 15.
double OnDeviceDiarizer::sessionTime(float modelSeconds, bool endOfStretch) const {
    // In single precision as the runtime counts; the offsets in double.
    const double t = double(modelSeconds);
    double offset = m_modelOffset.value_or(0);
    for (const auto& [time, later] : m_modelBreaks) {
        if (endOfStretch ? time >= t : time > t)
            break;
        offset = later;
    }
    return t + offset;
}

void OnDeviceDiarizer::runModel() {
    if (!m_live || m_pending.empty())
        return;
    std::vector<float> chunk;
    // Emptied before the call, so a chunk that makes the model throw is not sent again.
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
    std::vector<DiarizedSpan> spans;
    for (const RuntimeSegment& segment : segments) {
        // The runtime may report a segment more than once; only its first report in a run counts.
        if (!m_seen.insert(segment.id).second)
            continue;
        // Frame times in single precision, as the runtime counts them; the offset in double.
        const float startProduct = float(segment.startFrame) * segment.frameDuration;
        const float endProduct = float(segment.endFrame) * segment.frameDuration;
        const double start = sessionTime(startProduct, false);
        const double end = sessionTime(endProduct, true);
        // Written as a negation so that a time that is not a number is skipped too.
        if (!(end > start))
            continue;
        std::optional<std::vector<float>> embedding;
        // Spans under 1.5 s get no voiceprint, and longer ones use at most their first 10 s. A
        // clip that the ring no longer holds whole, as when it reaches back over a gap, leaves the
        // embedding empty.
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
        // The maximum keeps this from moving back when a segment ends before an earlier one.
        m_lastFinalizedEnd = std::max(m_lastFinalizedEnd, end);
    }
    if (spans.empty())
        return;
    if (const UpdateHandler handler = onUpdate())
        handler(DiarizationUpdate{std::move(spans), m_lastFinalizedEnd, std::nullopt});
}

QString OnDeviceDiarizer::costLine(double audioSeconds, double modelSeconds, long embeddingCount,
                                   double embeddingSeconds) {
    // Zero audio or zero voiceprints print as 0 instead of dividing by zero. For 60 s of audio,
    // 1.5 s of model time is 2.5%, and 4 voiceprints in 0.2 s are 50 ms each.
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
    // The totals are not cleared between runs, so several short runs together can reach the 60 s.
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
        // The rest of under a second goes in first, so that finalizing the session covers it.
        runModel();
        try {
            if (const auto update = m_live->finalizeSession())
                deliver(update->finalized);
        } catch (const std::exception& e) {
            qCCritical(diarizerLog, "diarizer finalize failed: %s", e.what());
        }
        // Sent even when finalizing failed or gave no spans: it carries no spans, just the end of
        // the audio fed in this run.
        if (const UpdateHandler handler = onUpdate())
            handler(DiarizationUpdate{{}, double(m_samplesFed) / sampleRate, std::nullopt});
        m_live->reset();
    }
    m_pending.clear();
    m_seen.clear();
    m_samplesFed = 0;
    m_modelOffset.reset();
    m_modelSamples = 0;
    m_modelBreaks.clear();
    m_lastFinalizedEnd = 0;
    m_ring = SampleRing{};
}

} // namespace quorb::lecture
