#pragma once

#include "DiarizedSpan.h"
#include "MatchPolicy.h"
#include "SpeakerLabel.h"
#include "UnsavedVoice.h"
#include "VoiceProfile.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace quorb::lecture {

// Turns the diarizer's anonymous clusters into named speakers: numbers new clusters, keeps a
// duration-weighted mean voiceprint per cluster, learns the teacher's voice, recognises saved
// voices and adapts them slowly. A plain value: it reads no clock and does no input or output.
class SpeakerDirectory {
public:
    // Learning the teacher's voice: the cluster to take once enough speech was heard.
    struct Enrollment {
        std::map<QString, double> speech;
        double minSeconds = 0;
        double maxSeconds = 0;
        double dominance = 0;

        std::optional<QString> decide() const;
    };

    // Enrolment runs only when asked for and no given profile is a teacher's.
    SpeakerDirectory(std::vector<VoiceProfile> profiles, MatchPolicy policy, bool enrollTeacher,
                     double enrollSeconds, double enrollMaxSeconds, double enrollDominance);

    void observe(const DiarizedSpan& span, const QDateTime& now);
    SpeakerLabel label(const std::optional<QString>& cluster, double confidence,
                       bool isSettled) const;

    const std::vector<VoiceProfile>& profiles() const { return m_profiles; }
    bool profilesDirty() const { return m_profilesDirty; }
    const MatchPolicy& policy() const { return m_policy; }
    const std::optional<QString>& lastClusterHeard() const { return m_lastClusterHeard; }
    bool isEnrollingTeacher() const { return m_enrollment.has_value(); }
    const std::optional<Enrollment>& enrollment() const { return m_enrollment; }
    std::optional<VoiceProfile> teacherProfile() const;
    std::optional<QUuid> profileID(const QString& cluster) const;
    bool hasVoiceprint(const QString& cluster) const;
    // The owner has stored the profiles.
    void markSaved() { m_profilesDirty = false; }

    // The user's corrections.
    bool markTeacher(const QString& cluster, const QDateTime& now);
    bool assign(const QString& cluster, const QUuid& profile, const QDateTime& now);
    // Detaches the cluster for good: it is never mapped automatically again.
    void unassign(const QString& cluster);
    std::optional<VoiceProfile> saveVoice(const QString& cluster, const QString& name,
                                          const QDateTime& now);
    void rename(const QUuid& profile, const QString& name);
    void merge(const QUuid& source, const QUuid& target, const QDateTime& now);
    // "delete" is a keyword.
    void deleteProfile(const QUuid& profile);
    // Sorted by label as plain strings: "Student 10" before "Student 2".
    std::vector<UnsavedVoice> unsavedVoices() const;

private:
    std::optional<std::vector<float>> clusterMean(const QString& cluster) const;
    // The position of the first profile with the id.
    std::optional<std::size_t> indexOf(const QUuid& id) const;
    std::optional<std::size_t> teacherIndex() const;
    QString numberedName(int number) const;
    void giveNumber(const QString& cluster);

    std::vector<VoiceProfile> m_profiles;
    bool m_profilesDirty = false;
    MatchPolicy m_policy;
    QHash<QString, QUuid> m_clusterProfile;
    QHash<QString, int> m_clusterNumber;
    QHash<QString, std::vector<double>> m_clusterSum;
    QHash<QString, double> m_clusterSeconds;
    int m_nextNumber = 1;
    QSet<QString> m_pinnedUnknown;
    std::optional<Enrollment> m_enrollment;
    std::optional<QString> m_lastClusterHeard;
};

} // namespace quorb::lecture
