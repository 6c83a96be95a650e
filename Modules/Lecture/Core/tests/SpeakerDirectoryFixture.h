/*
 * The unnamed namespace gives each test file that includes this header its own copy of the
 * helpers, so the files can be linked into one program.
 */
#pragma once

// What the speaker directory tests share: a fixed clock, three unit voices and short ways to
// make spans and saved profiles.

#include "Speakers/SpeakerDirectory.h"

#include <QDateTime>
#include <QUuid>

#include <optional>
#include <vector>

namespace {

using namespace quorb::lecture;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// The three voices are at right angles to each other, so a voice is fully like itself and has a
// similarity of zero with the others.
const std::vector<float> east{1, 0, 0};
const std::vector<float> north{0, 1, 0};
const std::vector<float> up{0, 0, 1};

inline DiarizedSpan span(const char* cluster, double seconds,
                         std::optional<std::vector<float>> embedding, double start = 0,
                         std::optional<double> quality = std::nullopt) {
    return {start, start + seconds, QString::fromLatin1(cluster), std::move(embedding), quality};
}

// Profiles are dated 30 days back, so an update time at or after the fixed clock shows that a test
// changed them.
inline VoiceProfile saved(const char* name, SpeakerRole role, std::vector<float> embedding,
                          double seconds) {
    return VoiceProfile::make(QUuid::createUuid(), QString::fromLatin1(name), role,
                              std::move(embedding), seconds, now.addDays(-30));
}

inline QString name(const SpeakerDirectory& directory, const char* cluster) {
    return directory.label(QString::fromLatin1(cluster), 1, true).name;
}

} // namespace
