/*
 * Stores a changed value before signalling it, so listeners read the new one; an equal value is
 * ignored.
 */
#include "TranscriptFeedLive.h"

namespace quorb::lecture {

void TranscriptFeedLive::setPartial(const QString& partial) {
    if (partial == m_partial)
        return;
    m_partial = partial;
    emit partialChanged();
}

void TranscriptFeedLive::setLastHeardAt(const std::optional<QDateTime>& moment) {
    if (moment == m_lastHeardAt)
        return;
    m_lastHeardAt = moment;
    emit lastHeardAtChanged();
}

} // namespace quorb::lecture
