/*
 * Each span given to observe adds its embedding, weighted by duration, to the sums kept for its
 * cluster. clusterMean turns these sums into a unit voiceprint on demand; enrolment, matching and
 * the user's corrections work from that mean, while adapting a mapped profile uses the single
 * span. label resolves a cluster through m_clusterProfile first and m_clusterNumber second, so a
 * mapping hides the number without removing it. As long as m_enrollment holds a value, the teacher
 * is still being sought. Positions from indexOf and teacherIndex hold only until m_profiles grows
 * or shrinks.
 */
#include "SpeakerDirectory.h"

#include "VectorMath.h"
#include "VoiceMatcher.h"

#include <algorithm>

namespace quorb::lecture {

std::optional<QString> SpeakerDirectory::Enrollment::decide() const {
    double total = 0;
    for (const auto& [cluster, seconds] : speech)
        total += seconds;
    // With minSeconds at 0 an empty map would pass the first test, and top would then point at
    // cend().
    if (total < minSeconds || speech.empty())
        return std::nullopt;
    // The map runs in key order, so among equal seconds the first id found stays.
    auto top = speech.cbegin();
    for (auto it = speech.cbegin(); it != speech.cend(); ++it)
        if (it->second > top->second)
            top = it;
    if (top->second / total >= dominance)
        return top->first;
    // The leader is taken here whatever its share, so two evenly matched voices do not keep the
    // decision open.
    if (total >= maxSeconds)
        return top->first;
    return std::nullopt;
}

SpeakerDirectory::SpeakerDirectory(std::vector<VoiceProfile> profiles, MatchPolicy policy,
                                   bool enrollTeacher, double enrollSeconds,
                                   double enrollMaxSeconds, double enrollDominance)
    : m_profiles(std::move(profiles))
    , m_policy(policy) {
    // teacherIndex reads m_profiles, which the initialiser list has already filled; the parameter
    // has been moved from by now.
    if (enrollTeacher && !teacherIndex())
        m_enrollment = Enrollment{{}, enrollSeconds, enrollMaxSeconds, enrollDominance};
}

std::optional<std::size_t> SpeakerDirectory::indexOf(const QUuid& id) const {
    for (std::size_t i = 0; i < m_profiles.size(); ++i)
        if (m_profiles[i].id == id)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> SpeakerDirectory::teacherIndex() const {
    for (std::size_t i = 0; i < m_profiles.size(); ++i)
        if (m_profiles[i].role == SpeakerRole::teacher)
            return i;
    return std::nullopt;
}

std::optional<VoiceProfile> SpeakerDirectory::teacherProfile() const {
    if (const auto index = teacherIndex())
        return m_profiles[*index];
    return std::nullopt;
}

std::optional<QUuid> SpeakerDirectory::profileID(const QString& cluster) const {
    const auto it = m_clusterProfile.constFind(cluster);
    if (it == m_clusterProfile.cend())
        return std::nullopt;
    return it.value();
}

bool SpeakerDirectory::hasVoiceprint(const QString& cluster) const {
    return clusterMean(cluster).has_value();
}

// Nothing until the cluster has a span with an embedding and a positive duration. For example, [1,
// 0] over 3 s and [0, 1] over 1 s sum to [3, 1]; divided by 4 s that is [0.75, 0.25], and at unit
// length about [0.95, 0.32].
std::optional<std::vector<float>> SpeakerDirectory::clusterMean(const QString& cluster) const {
    const auto sum = m_clusterSum.constFind(cluster);
    const auto seconds = m_clusterSeconds.constFind(cluster);
    if (sum == m_clusterSum.cend() || seconds == m_clusterSeconds.cend() || !(seconds.value() > 0))
        return std::nullopt;
    std::vector<float> mean;
    mean.reserve(sum.value().size());
    for (const double component : sum.value())
        mean.push_back(float(component / seconds.value()));
    return VectorMath::normalized(mean);
}

// The prefix follows the enrolment state at the time of the call: number 2 reads "Speaker 2" while
// the teacher is sought and "Student 2" afterwards.
QString SpeakerDirectory::numberedName(int number) const {
    return (m_enrollment ? QStringLiteral("Speaker ") : QStringLiteral("Student ")) +
           QString::number(number);
}

// A cluster keeps its first number, and m_nextNumber only grows, so no number is given twice.
void SpeakerDirectory::giveNumber(const QString& cluster) {
    if (m_clusterNumber.contains(cluster))
        return;
    m_clusterNumber.insert(cluster, m_nextNumber);
    ++m_nextNumber;
}

// The sums are updated before enrolment and matching, so both see a mean that includes this span.
void SpeakerDirectory::observe(const DiarizedSpan& span, const QDateTime& now) {
    const QString& cluster = span.clusterID;
    m_lastClusterHeard = cluster;
    // Done before the embedding is checked, so a cluster without a voiceprint still gets a label.
    if (!m_clusterProfile.contains(cluster))
        giveNumber(cluster);

    if (!span.embedding || span.embedding->empty())
        return;
    const double seconds = span.end - span.start;
    if (!(seconds > 0))
        return;
    // At unit length, a span's weight in the sum depends on its duration alone.
    const std::vector<float> embedding = VectorMath::normalized(*span.embedding);

    // The first embedding fixes the cluster's vector length. One of another length changes neither
    // the sum nor the seconds, so the two keep describing the same spans.
    std::vector<double> sum = m_clusterSum.value(cluster, std::vector<double>(embedding.size(), 0));
    if (sum.size() == embedding.size()) {
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += double(embedding[i]) * seconds;
        m_clusterSum.insert(cluster, std::move(sum));
        m_clusterSeconds[cluster] += seconds;
    }

    if (m_enrollment) {
        // Counted as speech even when the voiceprint could not take the span.
        m_enrollment->speech[cluster] += seconds;
        // The chosen cluster can be another than this span's, so its mean and seconds are looked
        // up by its own id.
        if (const auto teacher = m_enrollment->decide()) {
            if (const auto mean = clusterMean(*teacher)) {
                const VoiceProfile profile = VoiceProfile::make(
                    QUuid::createUuid(), QStringLiteral("Teacher"), SpeakerRole::teacher, *mean,
                    m_clusterSeconds.value(*teacher, 0), now);
                m_profiles.push_back(profile);
                // Replaces any mapping the cluster already had, such as one to a saved student.
                m_clusterProfile.insert(*teacher, profile.id);
                m_enrollment.reset();
                m_profilesDirty = true;
            }
        }
    }

    const auto mapped = m_clusterProfile.constFind(cluster);
    if (mapped != m_clusterProfile.cend()) {
        if (const auto index = indexOf(mapped.value())) {
            const auto adapted = VoiceMatcher::updated(m_profiles[*index], embedding, seconds,
                                                       span.quality.value_or(1.0), m_policy, now);
            if (adapted) {
                m_profiles[*index] = *adapted;
                m_profilesDirty = true;
            }
            // A mapped cluster is not matched again even when the adaptation was refused, so its
            // name does not jump between profiles.
            return;
        }
    }

    // Without this stop the next span could map the cluster straight back to the voice the user
    // detached it from.
    if (m_pinnedUnknown.contains(cluster))
        return;
    const auto mean = clusterMean(cluster);
    if (!mean)
        return;
    // When no voice is confident the cluster stays numbered, and its next usable span tries again
    // with the longer mean.
    const VoiceMatch match = VoiceMatcher::match(*mean, m_profiles, m_policy);
    if (match.isConfident && match.profileID)
        m_clusterProfile.insert(cluster, *match.profileID);
}

// Without a cluster, or with one that has neither profile nor number, the given confidence is
// dropped and only isSettled carries over.
SpeakerLabel SpeakerDirectory::label(const std::optional<QString>& cluster, double confidence,
                                     bool isSettled) const {
    SpeakerLabel unknown = SpeakerLabel::unknown();
    unknown.isSettled = isSettled;
    if (!cluster)
        return unknown;
    const auto mapped = m_clusterProfile.constFind(*cluster);
    if (mapped != m_clusterProfile.cend()) {
        if (const auto index = indexOf(mapped.value())) {
            const VoiceProfile& profile = m_profiles[*index];
            return {profile.name, profile.role, profile.id, confidence, isSettled};
        }
    }
    const auto number = m_clusterNumber.constFind(*cluster);
    if (number != m_clusterNumber.cend()) {
        // The role stays open during enrolment, because a numbered cluster may still turn out to
        // be the teacher.
        const std::optional<SpeakerRole> role =
            m_enrollment ? std::nullopt : std::optional(SpeakerRole::student);
        return {numberedName(number.value()), role, std::nullopt, confidence, isSettled};
    }
    return unknown;
}

// Without a voiceprint nothing changes. An existing teacher profile keeps its id and name, but its
// embedding and seconds are replaced, not blended, so the earlier voice leaves no trace in them.
bool SpeakerDirectory::markTeacher(const QString& cluster, const QDateTime& now) {
    const auto mean = clusterMean(cluster);
    if (!mean)
        return false;
    m_pinnedUnknown.remove(cluster);
    const double seconds = m_clusterSeconds.value(cluster, 0);
    if (const auto index = teacherIndex()) {
        VoiceProfile& teacher = m_profiles[*index];
        teacher.embedding = *mean;
        teacher.sampleSeconds = seconds;
        teacher.updatedAt = now;
        // Unmapped without a pin: matching may map them again.
        m_clusterProfile.removeIf([&](const auto& entry) { return entry.value() == teacher.id; });
        // Must follow the removal, which would take this entry out again if the cluster was
        // already the teacher's.
        m_clusterProfile.insert(cluster, teacher.id);
    } else {
        const VoiceProfile profile =
            VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Teacher"), SpeakerRole::teacher,
                               *mean, seconds, now);
        m_profiles.push_back(profile);
        m_clusterProfile.insert(cluster, profile.id);
    }
    m_enrollment.reset();
    m_profilesDirty = true;
    return true;
}

bool SpeakerDirectory::assign(const QString& cluster, const QUuid& profileId,
                              const QDateTime& now) {
    const auto index = indexOf(profileId);
    if (!index)
        return false;
    m_clusterProfile.insert(cluster, profileId);
    m_pinnedUnknown.remove(cluster);
    VoiceProfile& profile = m_profiles[*index];
    // A cluster without a voiceprint, or with one of another length, is still mapped; only the
    // blending is left out.
    const auto mean = clusterMean(cluster);
    if (mean && mean->size() == profile.embedding.size()) {
        // 10 s heard against 90 s saved give a weight of 0.1; 60 s against 40 s would give 0.6 and
        // are held to 0.3. The seconds are added in full either way.
        const double seconds = m_clusterSeconds.value(cluster, 0);
        // A user's correction counts for more than automatic adaptation, up to a fixed cap.
        const double weight =
            std::min(0.3, seconds / std::max(1.0, profile.sampleSeconds + seconds));
        profile.embedding = VectorMath::blend(profile.embedding, 1.0 - weight, *mean, weight);
        profile.sampleSeconds += seconds;
        profile.updatedAt = now;
    }
    if (profile.role == SpeakerRole::teacher)
        m_enrollment.reset();
    m_profilesDirty = true;
    return true;
}

void SpeakerDirectory::unassign(const QString& cluster) {
    m_clusterProfile.remove(cluster);
    m_pinnedUnknown.insert(cluster);
    // A cluster that assign mapped before its first span has no number yet, and label would answer
    // "Unknown" for it.
    giveNumber(cluster);
}

std::optional<VoiceProfile> SpeakerDirectory::saveVoice(const QString& cluster, const QString& name,
                                                        const QDateTime& now) {
    // A mapped cluster already has a saved voice, and a second profile would take its mapping away
    // from the first.
    if (m_clusterProfile.contains(cluster))
        return std::nullopt;
    const auto mean = clusterMean(cluster);
    if (!mean)
        return std::nullopt;
    m_pinnedUnknown.remove(cluster);
    const VoiceProfile profile = VoiceProfile::make(QUuid::createUuid(), name, SpeakerRole::student,
                                                    *mean, m_clusterSeconds.value(cluster, 0), now);
    m_profiles.push_back(profile);
    m_clusterProfile.insert(cluster, profile.id);
    m_profilesDirty = true;
    return profile;
}

void SpeakerDirectory::rename(const QUuid& profile, const QString& name) {
    const auto index = indexOf(profile);
    if (!index)
        return;
    m_profiles[*index].name = name;
    m_profilesDirty = true;
}

void SpeakerDirectory::merge(const QUuid& source, const QUuid& target, const QDateTime& now) {
    if (source == target)
        return;
    const auto sourceIndex = indexOf(source);
    const auto targetIndex = indexOf(target);
    if (!sourceIndex || !targetIndex)
        return;
    // Written before the erase, which shifts later positions: with the source at 0 and the target
    // at 1, the target moves to 0.
    m_profiles[*targetIndex] =
        VoiceMatcher::merge(m_profiles[*sourceIndex], m_profiles[*targetIndex], now);
    m_profiles.erase(m_profiles.begin() + std::ptrdiff_t(*sourceIndex));
    // Left alone, these clusters would hold an id that indexOf no longer finds.
    for (auto it = m_clusterProfile.begin(); it != m_clusterProfile.end(); ++it)
        if (it.value() == source)
            it.value() = target;
    m_profilesDirty = true;
}

// Clusters of the deleted profile fall back to their numbers. They are not pinned, so later spans
// may match them to another voice.
void SpeakerDirectory::deleteProfile(const QUuid& profile) {
    std::erase_if(m_profiles, [&](const VoiceProfile& p) { return p.id == profile; });
    m_clusterProfile.removeIf([&](const auto& entry) { return entry.value() == profile; });
    m_profilesDirty = true;
}

std::vector<UnsavedVoice> SpeakerDirectory::unsavedVoices() const {
    std::vector<UnsavedVoice> voices;
    for (auto it = m_clusterNumber.cbegin(); it != m_clusterNumber.cend(); ++it) {
        const double seconds = m_clusterSeconds.value(it.key(), 0);
        // Numbers outlive a mapping, so mapped clusters are filtered out here, as are those heard
        // only without a usable embedding.
        if (m_clusterProfile.contains(it.key()) || !(seconds > 0))
            continue;
        voices.push_back({it.key(), numberedName(it.value()), seconds});
    }
    // Ties only between equal labels, which numbers never give; stable for a fixed order anyway.
    std::stable_sort(
        voices.begin(), voices.end(),
        [](const UnsavedVoice& a, const UnsavedVoice& b) { return a.label < b.label; });
    return voices;
}

} // namespace quorb::lecture
