#pragma once

#include "Speakers/SpeakerLabel.h"
#include "TranscriptFeedLive.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quorb::lecture {

// The shown copy of the lecture being heard: one row per final transcript line, the words heard
// right now (in `live`, apart, so that partial results touch only the views that watch them) and
// the facts the transcript window's header shows. The session writes it, the window reads it.
// Every write that changes something notifies; one that changes nothing notifies nothing.
// Main thread only.
class TranscriptFeed : public QObject {
    Q_OBJECT
public:
    struct Row {
        qint64 id = 0; // the segment's index in the session's buffer, and the row's position
        QDateTime time;
        QString speaker; // "Unknown" or the label's display text
        bool isTeacher = false;
        QString text;
        std::optional<QString> note; // "asking…", "answered" and the like

        bool operator==(const Row&) const = default;
    };

    // The words being heard and when something was last heard.
    using Live = TranscriptFeedLive;

    explicit TranscriptFeed(QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    Live& live() { return *m_live; }
    const Live& live() const { return *m_live; }

    const QString& className() const { return m_className; }
    void setClassName(const QString& name);
    bool listening() const { return m_listening; }
    void setListening(bool listening);
    bool asking() const { return m_asking; }
    void setAsking(bool asking);
    const QString& notice() const { return m_notice; }
    void setNotice(const QString& notice);
    bool canLabel() const { return m_canLabel; }
    void setCanLabel(bool canLabel);
    // What the island would show, where it cannot: the question line and its answer so far.
    const QString& islandText() const { return m_islandText; }
    void setIslandText(const QString& text);

    // Empties the rows, the partial text, the last-heard time and the notice and names the
    // class; the flags stay.
    void reset(const QString& className);
    // Adds the row when its id is the row count, replaces the row at its id when it is below;
    // any other id is ignored.
    void append(const Row& row);
    // Sets the note of the row at `index`; out of range or the same note: nothing. Never
    // removes a note.
    void setNote(const QString& note, qint64 index);
    // The speaker text ("Unknown" for an unknown speaker, whatever its confidence, else the
    // label's display text) and teacher flag of the row at `index`.
    void setSpeaker(const SpeakerLabel& label, qint64 index);

    // The speaker text a label gives a row.
    static QString speakerText(const SpeakerLabel& label);

signals:
    // Rows: after a reset, an added row (at the end) and a row changed in place.
    void rowsReset();
    void rowAppended(qint64 index);
    void rowChanged(qint64 index);
    void classNameChanged();
    void listeningChanged();
    void askingChanged();
    void noticeChanged();
    void canLabelChanged();
    void islandTextChanged();

private:
    std::vector<Row> m_rows;
    Live* m_live;
    QString m_className;
    bool m_listening = false;
    bool m_asking = false;
    QString m_notice;
    bool m_canLabel = false;
    QString m_islandText;
};

} // namespace quorb::lecture
