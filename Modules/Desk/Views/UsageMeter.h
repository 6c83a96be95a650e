#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "DeskAPI.h"
#include "DeskUsage.h"
#include "QuorbSession.h"
#include "Theme.h"

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class QLabel;

namespace quorb::desk {

// The sidebar's meter of the account's weekly Desk usage: the percentage, a thin bar that turns
// to the accent colour from 90 %, and when the allowance resets. It reads the usage at once when
// it comes on screen and every 180 s while it stays there; a failed reading keeps the last one.
class UsageMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr double interval = 180;

    UsageMeter(QuorbSession& session, const Theme& theme,
               SleepFn sleep = ContinuousClock::sleeper(), QWidget* parent = nullptr);
    ~UsageMeter() override;

    const std::optional<DeskUsage>& usage() const { return m_usage; }
    void setUsage(std::optional<DeskUsage> usage);

    // "–" without a reading, else the rounded percentage and "%".
    static QString percentText(const std::optional<DeskUsage>& usage);
    // The filled share of the bar, 0 to 1.
    static double fraction(const std::optional<DeskUsage>& usage);
    // The fill is in the accent colour: 90 % or more, by the unrounded value.
    static bool warns(const std::optional<DeskUsage>& usage);
    // "Resets " and the reset's weekday, hour and minute; for a stale reading with a time,
    // ", updated N min ago" (N at least 1). `now` in seconds since 1970.
    static QString caption(const DeskUsage& usage, double now, const QLocale& locale = QLocale(),
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

    QString percentLabel() const;
    QString captionLabel() const;
    QColor fillColor() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<void> read(CancelToken cancel);
    void stop();
    void refresh();

    QPointer<QuorbSession> m_session;
    std::shared_ptr<DeskAPI> m_api;
    Theme m_theme;
    SleepFn m_sleep;
    std::optional<DeskUsage> m_usage;
    std::optional<CancelToken> m_reading;
    QLabel* m_percent;
    QWidget* m_bar;
    QLabel* m_caption;
};

} // namespace quorb::desk
