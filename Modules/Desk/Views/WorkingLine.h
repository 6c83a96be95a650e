#pragma once

#include "DeskWorking.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;

namespace quorb {
class ReduceMotion;
class Theme;
} // namespace quorb

namespace quorb::desk {

class OneLineLabel;

// The live line while the lead works: a turning glyph, what it does, the seconds since it began
// and how to interrupt it. Redraws about eight times a second while shown, once a second when
// the desktop asks for reduced motion.
class WorkingLine : public QWidget {
    Q_OBJECT

public:
    // Seconds since 1970.
    using Clock = std::function<double()>;

    static constexpr std::array<const char*, 10> glyphs{"·", "✢", "✳", "✶", "✻",
                                                        "✽", "✻", "✶", "✳", "✢"};
    // The glyph at `time` (seconds since 1970); the same for every line on screen.
    static QString glyphAt(double time, bool reduceMotion);

    WorkingLine(const std::optional<DeskWorking>& working, const Theme& theme,
                ReduceMotion* motion = nullptr, QWidget* parent = nullptr);

    void setWorking(const std::optional<DeskWorking>& working);
    // For tests: where the time comes from.
    void setClock(Clock clock);

    QString glyph() const;
    QString labelText() const;
    QString hintText() const;
    int interval() const { return m_timer.interval(); }
    bool isTicking() const { return m_timer.isActive(); }

    // Draws the line for the clock's current time.
    void tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool reduced() const;
    void restart();

    std::optional<DeskWorking> m_working;
    const Theme& m_theme;
    QPointer<ReduceMotion> m_motion;
    Clock m_clock;
    QTimer m_timer;
    QLabel* m_glyph = nullptr;
    OneLineLabel* m_label = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace quorb::desk
