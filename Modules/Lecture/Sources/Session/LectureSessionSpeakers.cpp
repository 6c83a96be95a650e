// Speaker labels, the user's corrections and the class's voiceprints.
#include "LectureSession.h"

#include "Logging.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <set>

namespace quorb::lecture {

namespace {

// Both `rangeLabel` and `assignSpeaker` look up the timeline with this tolerance, so a correction
// reaches the same voice that gave the line its label.
constexpr double labelTolerance = 0.25;
// Seconds from the first unsaved change to the write. Later changes join that write and do not
// push it back.
constexpr double profileSaveDelay = 10;

// Stands for every range while diarization is off: settled, with full confidence, and made without
// asking the timeline or the directory.
SpeakerLabel fixedLabel() {
    SpeakerLabel label;
    label.name = QStringLiteral("Speaker");
    label.confidence = 1;
    label.isSettled = true;
    return label;
}

} // namespace

// Takes the profiles by value and moves them in; an empty list gives a directory that knows no
// voice. The third argument is true here but false for the directory that `editProfiles` builds
// while the session is stopped.
SpeakerDirectory LectureSession::freshDirectory(std::vector<VoiceProfile> profiles) const {
    return SpeakerDirectory(std::move(profiles), speakerPolicy(), true, enrollSeconds,
                            enrollMaxSeconds, enrollDominance);
}

// Works in two steps: the timeline finds which cluster spoke in the range, then the directory
// turns that cluster into a label. A change in either can alter the result for an old range, which
// is why labels are computed again and not kept for good.
SpeakerLabel LectureSession::rangeLabel(double start, double end) const {
    if (!m_diarizationActive)
        return fixedLabel();
    const SpeakerAssignment assignment = m_timeline.assign(start, end, labelTolerance);
    return m_directory.label(assignment.clusterID, assignment.confidence, assignment.isSettled);
}

// A fixed asker wins, and the job's audio range is then not read. Otherwise the label is looked up
// at the time of the call, so it can be better than the one known when the job was made.
SpeakerLabel LectureSession::asker(const DetectionJob& job) const {
    return job.fixedAsker ? *job.fixedAsker : rangeLabel(job.askerStart, job.askerEnd);
}

void LectureSession::applyDiarization(const DiarizationUpdate& update) {
    // Spans of a run whose end a stop did not wait for belong to another run's clock.
    if (!isRunning() || m_lateDiarizerRuns > 0)
        return;
    // The timeline and the directory must both have the update before `relabel` runs, because
    // `rangeLabel` reads both. The records follow for the same reason.
    m_timeline.apply(update);
    for (const DiarizedSpan& span : update.spans)
        m_directory.observe(span, now());
    relabel(false);
    refreshRecordLabels();
    if (m_directory.profilesDirty())
        scheduleProfileSave();
    changed();
}

// With `all` false it covers the last 20 segments and those the buffer lists as unsettled: with
// 120 segments, that is 100 to 119 plus the listed ones. The set keeps a segment found both ways
// from being labelled twice. Corrections that can reach any older line need `all`.
void LectureSession::relabel(bool all) {
    const auto count = int(m_buffer.segments().size());
    if (!m_diarizationActive || count == 0)
        return;
    std::set<int> indices;
    if (all) {
        for (int i = 0; i < count; ++i)
            indices.insert(i);
    } else {
        for (int i = std::max(0, count - 20); i < count; ++i)
            indices.insert(i);
        for (const int i : m_buffer.unsettledIndices(50))
            indices.insert(i);
    }
    for (const int i : indices) {
        const Segment& segment = m_buffer.segments().at(i);
        const SpeakerLabel label = rangeLabel(segment.audioStart, segment.audioEnd);
        // The buffer and the feed get the same label under the same index, so the prompts' text
        // and the window agree on who spoke.
        m_buffer.setSpeaker(label, i);
        m_feed->setSpeaker(label, i);
    }
}

// Brings the asker of past questions up to date, using the audio range kept for each record's id.
// A range whose record is no longer in the history is skipped.
void LectureSession::refreshRecordLabels() {
    if (!m_diarizationActive)
        return;
    for (auto entry = m_recordAudio.cbegin(); entry != m_recordAudio.cend(); ++entry) {
        const auto record =
            std::find_if(m_history.begin(), m_history.end(),
                         [&](const DetectionRecord& r) { return r.id == entry.key(); });
        if (record == m_history.end())
            continue;
        const SpeakerLabel label = rangeLabel(entry.value().first, entry.value().second);
        const QString name =
            label.name == QStringLiteral("Unknown") ? QStringLiteral("Unknown") : label.display();
        // Diarization updates lead here again and again, so an unchanged record must not cost a
        // write. A confidence going from 0.80 to 0.805 is ignored; one going to 0.82 is stored.
        if (record->askedBy == name && record->askedByRole == label.role &&
            std::abs(record->speakerConfidence - label.confidence) <= 0.01)
            continue;
        record->askedBy = name;
        record->askedByRole = label.role;
        record->speakerConfidence = label.confidence;
        try {
            // The callback sets just these three fields on the stored record. The try block sits
            // inside the loop, so one failed write does not keep the other records from being
            // corrected.
            m_store.updateDetection(record->id, m_currentClass.id, [&](DetectionRecord& stored) {
                stored.askedBy = name;
                stored.askedByRole = label.role;
                stored.speakerConfidence = label.confidence;
            });
        } catch (const std::exception&) {
            // The record in memory is corrected; the file catches up at the next change.
        }
    }
}

// The user picks a line, but the correction applies to the whole cluster heard in it, so other
// lines of that voice change too. Each way of failing leaves a notice in the feed and returns
// before anything is relabelled or saved.
void LectureSession::assignSpeaker(int segment, const SpeakerChoice& choice) {
    if (!m_diarizationActive || segment < 0 || segment >= m_buffer.segments().size()) {
        m_feed->setNotice(QStringLiteral("Speaker detection is off or not listening."));
        return;
    }
    const Segment& line = m_buffer.segments().at(segment);
    const std::optional<QString> cluster =
        m_timeline.assign(line.audioStart, line.audioEnd, labelTolerance).clusterID;
    if (!cluster) {
        m_feed->setNotice(
            QStringLiteral("No voice found for that line yet. Try again in a few seconds."));
        return;
    }
    bool applied = false;
    switch (choice.kind) {
    case SpeakerChoice::Kind::profile:
        applied = m_directory.assign(*cluster, choice.profileID, now());
        break;
    case SpeakerChoice::Kind::newStudent:
        // A cluster already tied to a profile is released first, so that the voice is saved as a
        // new person.
        if (m_directory.profileID(*cluster))
            m_directory.unassign(*cluster);
        applied = m_directory.saveVoice(*cluster, choice.name, now()).has_value();
        break;
    case SpeakerChoice::Kind::teacher:
        // An existing teacher profile takes the cluster; `markTeacher` is used only when the
        // directory has none.
        if (const auto teacher = m_directory.teacherProfile())
            applied = m_directory.assign(*cluster, teacher->id, now());
        else
            applied = m_directory.markTeacher(*cluster, now());
        break;
    case SpeakerChoice::Kind::notThisPerson:
        m_directory.unassign(*cluster);
        applied = true;
        break;
    }
    if (!applied) {
        m_feed->setNotice(QStringLiteral(
            "Not enough of that voice yet. Try again after they've spoken a bit longer."));
        return;
    }
    // The corrected voice may have spoken long before the last 20 lines, so all of them are
    // labelled again. The save is immediate and does not wait for the delayed one.
    relabel(true);
    refreshRecordLabels();
    saveProfilesNow();
    m_feed->setNotice(QString());
    changed();
}

// Does nothing when the directory cannot save the voice. On success it relabels the recent and
// unsettled lines, not the whole transcript.
void LectureSession::saveVoice(const QString& cluster, const QString& name) {
    if (!m_directory.saveVoice(cluster, name, now()))
        return;
    relabel(false);
    saveProfilesNow();
}

// While running, the edit goes to the live directory, so labels follow at once. While stopped, a
// temporary directory is loaded from the store, edited and written back. `edit` is called once,
// before this returns, so callers may capture their arguments by reference.
void LectureSession::editProfiles(const std::function<void(SpeakerDirectory&)>& edit) {
    if (isRunning()) {
        edit(m_directory);
        relabel(false);
        saveProfilesNow();
    } else {
        // The session's own directory waits for the next start to read the store again.
        SpeakerDirectory stored(m_store.loadProfiles(m_currentClass.id), speakerPolicy(), false,
                                enrollSeconds, enrollMaxSeconds, enrollDominance);
        edit(stored);
        try {
            m_store.saveProfiles(stored.profiles(), m_currentClass.id);
        } catch (const std::exception& e) {
            qCWarning(sessionLog, "saving voice profiles failed: %s", e.what());
        }
    }
    changed();
}

void LectureSession::renameProfile(const QUuid& id, const QString& name) {
    editProfiles([&](SpeakerDirectory& directory) { directory.rename(id, name); });
}

void LectureSession::mergeProfile(const QUuid& source, const QUuid& target) {
    const QDateTime time = now();
    editProfiles([&](SpeakerDirectory& directory) { directory.merge(source, target, time); });
}

void LectureSession::deleteProfile(const QUuid& id) {
    editProfiles([&](SpeakerDirectory& directory) { directory.deleteProfile(id); });
}

void LectureSession::deleteAllVoiceData() {
    try {
        m_store.deleteAllVoiceData();
    } catch (const std::exception& e) {
        qCWarning(sessionLog, "deleting voice data failed: %s", e.what());
    }
    // Voices heard but not yet saved go too, so that no later save writes them back.
    dropPendingProfileSave();
    m_directory = freshDirectory({});
    // The timeline keeps its clusters, but their names are gone, so every line needs a new label.
    if (isRunning())
        relabel(true);
    setStatusDetail(QStringLiteral("All voice data deleted."));
    changed();
}

// Returns without a message when no voice has been heard yet or the directory refuses the mark.
void LectureSession::markLastSpeakerAsTeacher() {
    const std::optional<QString> cluster = m_directory.lastClusterHeard();
    if (!cluster || !m_directory.markTeacher(*cluster, now()))
        return;
    relabel(false);
    saveProfilesNow();
    setStatusDetail(QStringLiteral("Teacher voice updated from the last speaker."));
    changed();
}

// Allows one wait at a time. With changes at 0, 4 and 9 seconds, a single save at 10 seconds
// covers all three.
void LectureSession::scheduleProfileSave() {
    if (m_profileSavePending)
        return;
    m_profileSavePending = true;
    delayedProfileSave(m_profileSaveGeneration);
}

QCoro::Task<void> LectureSession::delayedProfileSave(int generation) {
    // The session may be destroyed during the wait, so no member may be touched afterwards until
    // this pointer has been checked.
    QPointer<LectureSession> self(this);
    const SleepFn sleep = m_sleep;
    try {
        co_await sleep(profileSaveDelay, CancelToken());
    } catch (...) {
        // Nothing cancels this wait; an interrupted one counts as done.
    }
    // A wait begun at generation 3 finds 4 after `dropPendingProfileSave` and leaves. It must not
    // clear the pending flag either, since that may belong to a newer wait.
    if (!self || generation != m_profileSaveGeneration)
        co_return;
    m_profileSavePending = false;
    saveProfilesNow();
}

// Does not end the sleep itself; the new generation makes the sleeping task leave when it wakes.
void LectureSession::dropPendingProfileSave() {
    ++m_profileSaveGeneration;
    m_profileSavePending = false;
}

void LectureSession::saveProfilesNow() {
    if (!m_directory.profilesDirty())
        return;
    try {
        // Stored under `m_directoryClass`, not `m_currentClass` as in the stopped path of
        // `editProfiles`. `markSaved` is reached only if the write did not throw, so after a
        // failure the profiles stay dirty and a later call tries again.
        m_store.saveProfiles(m_directory.profiles(), m_directoryClass);
        m_directory.markSaved();
    } catch (const std::exception& e) {
        qCCritical(sessionLog, "saving voice profiles failed: %s", e.what());
    }
}

} // namespace quorb::lecture
