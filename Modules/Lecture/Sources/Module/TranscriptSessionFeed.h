/*
 * Declares the adapter through which the session writes to the transcript window's feed without
 * knowing its concrete type.
 */
#pragma once

#include "SessionFeed.h"

namespace quorb::lecture {

class TranscriptFeed;

// The transcript window's feed as the lecture session fills it.
class TranscriptSessionFeed : public SessionFeed {
public:
    explicit TranscriptSessionFeed(TranscriptFeed& feed)
        : m_feed(feed) {}

    void reset(const QString& className) override;
    void setClassName(const QString& className) override;
    void append(int id, const QDateTime& time, const QString& speaker, bool isTeacher,
                const QString& text) override;
    // Rows are positions in the feed's list, not the ids given to append.
    QString note(int row) const override;
    void setNote(const QString& note, int row) override;
    void setSpeaker(const SpeakerLabel& label, int row) override;
    void setNotice(const QString& notice) override;
    void setListening(bool listening) override;
    void setAsking(bool asking) override;
    void setCanLabel(bool canLabel) override;
    void setLivePartial(const QString& text) override;
    void setLiveLastHeardAt(const QDateTime& time) override;

private:
    // Not owned: the feed must outlive this adapter, which has no null state and does not check.
    TranscriptFeed& m_feed;
};

} // namespace quorb::lecture
