#pragma once

#include "DroppedContent.h"
#include "Haptics.h"
#include "IslandPhase.h"
#include "NotchDropReader.h"
#include "NotchEnvironment.h"
#include "NotchModel.h"
#include "NotchScheduler.h"

#include <QObject>
#include <QRectF>
#include <QRegion>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorb::lecture {

class BrandTheme;
class NotchPanel;
class NotchView;

// Owns the island: its panel, model and view, the phase machine and its timers, the pointer
// and drag tracking that decides when the panel takes pointer events, and the typed and
// dropped questions. One lives for the program's life, on the main thread.
class NotchController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The desktop (X11) when empty.
        std::shared_ptr<NotchEnvironment> environment;
        // Qt timers when empty.
        std::shared_ptr<NotchScheduler> scheduler;
        // The shared brand theme when null.
        const BrandTheme* theme = nullptr;
        // The desktop's reduce-motion setting when empty.
        std::function<bool()> reduceMotion;
        // Asked for each haptic feedback the setting allows. Linux has none to give.
        std::function<void(Haptics::Pattern)> performHaptic;
        // NotchDropReader::read when empty.
        std::function<QCoro::Task<std::optional<DroppedContent>>(QList<NotchDropReader::DropItem>)>
            readDrop;
        // Whether the island shows at once.
        bool show = true;
    };

    static inline const QString dropFailureText =
        QStringLiteral("Couldn't read that. Try text, a link, a PDF or an image.");
    // Names the island's view layer in its diagnostic lines.
    static inline const QString viewLayer = QStringLiteral("Widgets");

    // On the desktop, with the shared theme.
    explicit NotchController(QObject* parent = nullptr);
    explicit NotchController(Options options, QObject* parent = nullptr);
    ~NotchController() override;

    // Shows or hides the whole island. Where the desktop cannot host it, it stays hidden.
    void setShown(bool shown);
    bool isShown() const { return fallbackTimer_ != nullptr; }
    // False where the desktop cannot show the island at all (no X11, not even XWayland).
    bool canShow() const;
    // A complete question and answer at once; nothing for a blank answer.
    void present(const QString& question, const QString& answer, const QString& askedBy,
                 bool dimmed);
    // Opens the island on a question whose answer is still to come; nothing for a blank one.
    void showQuestion(const QString& question, const QString& askedBy, bool dimmed);
    // Streams answer text into the island.
    void updateAnswer(const QString& text, bool isFinal);
    // Back to idle, keeping the texts.
    void hide();
    // A standing one-line notice (the microphone lost, say), shown in the peek strip wherever
    // the island would rest, or show the pill of the last answer, until it is cleared with an
    // empty text. An open answer or a typed question keeps its place and shows the notice as it
    // folds.
    void setNotice(const QString& text);
    const QString& notice() const { return notice_; }

    // A typed question, or what was dropped on the island.
    std::function<void(const DroppedContent&)> onAsk;
    // The user swiped away an answer that was not yet dismissed.
    std::function<void()> onDismiss;

    NotchModel& model() const { return *model_; }
    NotchPanel& panel() const { return *panel_; }
    NotchView& view() const { return *view_; }

    // The view's gestures, and one step of the pointer tracking.
    void tapped();
    void swiped(bool up);
    bool dropped(QList<NotchDropReader::DropItem> items);
    void submitInput();
    void cancelInput();
    void track();

    // Places the island on the screen the desktop prefers, keeping the phase.
    void screensChanged();

    // Global hit rectangles on the current screen; empty without one.
    QRectF islandRect() const;
    QRectF dropZone() const;
    // Whether pointer events reach the panel (else they pass through).
    bool takesMouse() const { return takesMouse_; }
    bool hovering() const { return hovering_; }
    std::optional<NotchEnvironment::Screen> currentScreen() const { return currentScreen_; }
    // The panel's intended frame, global.
    QRect panelFrame() const { return panelFrame_; }

    // The preferred screen: one with a camera housing, else a built-in one, else the primary,
    // else the first.
    static std::optional<NotchEnvironment::Screen>
    targetScreen(const QList<NotchEnvironment::Screen>& screens);

private:
    void configureGeometry(const NotchEnvironment::Screen& screen);
    void startTracking();
    void setPhase(IslandPhase phase, bool animated);
    void updateExpandedSize();
    void scheduleHold(double seconds);
    void toCompact();
    // Where the island rests: the notice's peek while there is one, else idle.
    void rest();
    void showLastAnswer();
    void beginInput();
    void hoverChanged(bool inside);
    void beginDropTarget();
    void endDropTarget();
    void releaseKeyboard();
    void resignedKey();
    void cancelFolding();
    void applyMouseRegion(bool takes, bool dragging);
    void haptic(Haptics::Pattern pattern);
    void logGeometry();
    QCoro::Task<void> readDrop(QList<NotchDropReader::DropItem> items);
    bool reduceMotion() const;
    // The animation a change towards expanded takes, chosen before texts change.
    NotchModel::Motion openingMotion() const;

    Options options_;
    const BrandTheme& theme_;
    NotchModel* model_;
    std::unique_ptr<NotchPanel> panel_;
    NotchView* view_;

    std::unique_ptr<NotchScheduler::Handle> holdTask_;
    std::unique_ptr<NotchScheduler::Handle> compactTask_;
    std::unique_ptr<NotchScheduler::Handle> hoverTask_;
    std::unique_ptr<NotchScheduler::Handle> dropEndTask_;
    std::unique_ptr<NotchScheduler::Handle> fallbackTimer_;
    std::vector<std::unique_ptr<NotchScheduler::Handle>> peekTasks_;
    bool dropGraceRunning_ = false;

    std::optional<NotchEnvironment::Screen> currentScreen_;
    QRect panelFrame_;
    bool hovering_ = false;
    bool hoverOpened_ = false;
    std::optional<quint64> dragCountAtPress_;
    bool answerDismissed_ = false;
    bool submitting_ = false;
    bool takesMouse_ = false;
    bool dragInProgress_ = false;
    bool regionApplied_ = false;
    QRegion mouseRegion_;
    QString notice_;
};

} // namespace quorb::lecture
