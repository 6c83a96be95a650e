#pragma once

#include "CLI/AnswerEngine.h"
#include "TranscriptActions.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace quorb::lecture {

class BrandTheme;
class TranscriptFeed;
class TranscriptRowsArea;

// What the transcript window shows: the class as title, the status line (redrawn every second
// while shown and on every change it reads), the session's notice, a rule, then the rows.
class TranscriptView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using EngineReader = std::function<AnswerEngine()>;

    // `feed` and `theme` must outlive the view. The clock and the engine setting are the real
    // ones unless given.
    TranscriptView(TranscriptFeed& feed, TranscriptActions actions, const BrandTheme& theme,
                   Clock now = {}, EngineReader engine = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* noticeLabel() const { return m_notice; }
    QLabel* islandLabel() const { return m_island; }
    TranscriptRowsArea* rows() const { return m_rows; }
    QTimer* statusTimer() const { return m_timer; }

    void refreshStatus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();

    TranscriptFeed& m_feed;
    TranscriptActions m_actions;
    Clock m_now;
    EngineReader m_engine;
    QLabel* m_title;
    QLabel* m_status;
    QLabel* m_notice;
    QLabel* m_island;
    TranscriptRowsArea* m_rows;
    QTimer* m_timer;
};

} // namespace quorb::lecture
