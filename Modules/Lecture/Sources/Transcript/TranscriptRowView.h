#pragma once

#include "TranscriptActions.h"
#include "TranscriptFeed.h"

#include <QWidget>

class QLabel;
class QMenu;

namespace quorb::lecture {

class BrandTheme;
class SpeakerButton;

// One transcript row: its time and speaker, its words (selectable), and its note, with the red
// mark for "answered". The speaker is a menu while labelling is possible. Rebound in place when
// the row changes.
class TranscriptRowView : public QWidget {
    Q_OBJECT
public:
    // `actions` must outlive the view.
    TranscriptRowView(const BrandTheme& theme, const TranscriptActions* actions,
                      QWidget* parent = nullptr);

    void bind(const TranscriptFeed::Row& row, bool canLabel);
    qint64 rowID() const { return m_row.id; }
    const TranscriptFeed::Row& row() const { return m_row; }

    // "Answer this" and "Copy" (only the words, as plain text).
    QMenu* makeContextMenu(QWidget* parent);

    QLabel* timeLabel() const { return m_time; }
    QLabel* speakerLabel() const { return m_speakerText; }
    SpeakerButton* speakerButton() const { return m_speakerButton; }
    QMenu* speakerMenu() const { return m_speakerMenu; }
    QLabel* textLabel() const { return m_text; }
    QLabel* noteLabel() const { return m_note; }
    QWidget* answeredMark() const { return m_mark; }

    static QString helpText();
    // What screen readers hear for the row: the speaker, the words and the row's note; and for
    // its speaker button, the speaker, the row's time and the beginning of the words it labels.
    static QString spokenName(const TranscriptFeed::Row& row);
    static QString speakerButtonName(const TranscriptFeed::Row& row);
    static constexpr qsizetype spokenWordsOfButton = 80;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const BrandTheme& m_theme;
    const TranscriptActions* m_actions;
    TranscriptFeed::Row m_row;
    QLabel* m_time;
    QLabel* m_speakerText;
    SpeakerButton* m_speakerButton;
    QMenu* m_speakerMenu;
    QLabel* m_text;
    QWidget* m_noteLine;
    QWidget* m_mark;
    QLabel* m_note;
};

} // namespace quorb::lecture
