#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "DeskSkill.h"
#include "QuorbSession.h"
#include "Theme.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quorb {
class ReduceMotion;
}

namespace quorb::desk {

class DeskSkills;

// One-line hints in the sidebar footer about Desk's keys and commands and the user's own
// skills: two at a time, moving one step every 25 s while shown and none of them has the focus.
// A closed tip never comes back: its id is kept under "quorb.tipsDismissed".
class DeskTips : public QWidget {
    Q_OBJECT
public:
    struct Tip {
        QString id;
        // The key, gesture or command the tip is about, shown emphasised.
        QString lead;
        QString text;

        friend bool operator==(const Tip&, const Tip&) = default;
    };

    static constexpr double interval = 25;
    static inline const QString dismissedKey = QStringLiteral("quorb.tipsDismissed");

    // The five fixed tips, in order.
    static QList<Tip> builtIn();
    static Tip skillTip(const DeskSkill& skill);
    // Tips for the first four personal or project skills, then the fixed ones, less the closed
    // ones. Of tips that share an id only the first stays.
    static QList<Tip> open(const QList<DeskSkill>& skills, const QSet<QString>& dismissed);
    // The tips shown at rotation `turn`: at most two, moving one step per turn and wrapping.
    static QList<Tip> shown(const QList<Tip>& open, qint64 turn);

    // `skills`: the application's catalogue; without one only the fixed tips show. `motion`
    // null: the desktop's setting.
    DeskTips(QuorbSession& session, DeskSkills* skills, const Theme& theme,
             SleepFn sleep = ContinuousClock::sleeper(), QWidget* parent = nullptr,
             ReduceMotion* motion = nullptr);
    ~DeskTips() override;

    qint64 turn() const { return m_turn; }
    const QSet<QString>& dismissed() const { return m_dismissed; }
    // What the strip shows now, in order.
    QList<Tip> shownTips() const;
    // Closes a tip for good.
    void close(const QString& id);
    // The shown rows' close buttons, in order.
    QList<QWidget*> closeButtons() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Row;
    enum class Motion { none, close, turn };

    void sync(Motion motion);
    QCoro::Task<void> rotate(CancelToken cancel);
    void stop();
    bool animates() const;
    // Whether a shown tip's close button has the focus (in the window, active or not).
    bool holdsFocus() const;

    QPointer<QuorbSession> m_session;
    QPointer<DeskSkills> m_skills;
    Theme m_theme;
    SleepFn m_sleep;
    QPointer<ReduceMotion> m_motion;
    QSet<QString> m_dismissed;
    qint64 m_turn = 0;
    QVBoxLayout* m_layout;
    QList<Row*> m_rows;
    std::optional<CancelToken> m_tasks;
};

} // namespace quorb::desk
