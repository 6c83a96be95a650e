#pragma once

#include "NotchDropReader.h"
#include "NotchSwipe.h"

#include <QElapsedTimer>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;
class QPauseAnimation;
class QSequentialAnimationGroup;
class QVariantAnimation;

namespace quorb {
class Announcer;
} // namespace quorb

namespace quorb::lecture {

class BrandTheme;
class NotchModel;

// Draws the island from its model and turns taps, vertical drags, scroll swipes and drops on
// it into callbacks; it never changes the phase itself. Fills the island's panel.
class NotchView : public QWidget {
    Q_OBJECT
public:
    NotchView(NotchModel& model, const BrandTheme& theme, std::function<bool()> reduceMotion,
              QWidget* parent = nullptr);

    std::function<void()> onTap;
    std::function<void(bool up)> onSwipe;
    std::function<bool(QList<NotchDropReader::DropItem>)> onDrop;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    // The pointer entered, moved over or left the view.
    std::function<void()> onPointer;
    // Whether to cut the window to the island's outline (asked when it changes).
    std::function<bool()> shapeWindow;

    // The island as drawn now, in view coordinates, and its outline.
    QRectF islandFrame() const;
    QPainterPath outline() const;
    double measuredHeight() const { return measuredHeight_; }
    bool lineDrawn() const { return lineDrawn_; }
    double fillOpacity() const { return shown_.opacity; }
    QLineEdit& field() const { return *field_; }
    QToolButton& sendButton() const { return *send_; }
    const Announcer& announcer() const { return *announcer_; }
    // Ends every running animation at its end state.
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Look {
        double width = 0;
        double height = 0;
        double flare = 0;
        double radius = 8;
        double opacity = 0;
        bool operator==(const Look&) const = default;
    };

    void modelChanged();
    Look targetLook() const;
    void layoutField();
    void measure();
    double expandedHeight(double width) const;
    bool hits(QPointF point) const;
    bool acceptsMime(const QMimeData* mime) const;
    void paintPeek(QPainter& painter, const QRectF& island);
    void paintCompact(QPainter& painter, const QRectF& island);
    void paintExpanded(QPainter& painter, const QRectF& island);
    // The question, read as the island's name, and the answer, as its description.
    void syncAccessibleName();
    // What a new answer is announced with: the question, then the answer.
    QString spokenAnswer() const;
    void updateMask();
    void setLineDrawn(bool drawn, bool animated);

    NotchModel& model_;
    const BrandTheme& theme_;
    std::function<bool()> reduceMotion_;
    Look shown_;
    Look from_;
    Look target_;
    QVariantAnimation* animation_;
    QSequentialAnimationGroup* lineGroup_;
    QPauseAnimation* linePause_ = nullptr;
    QVariantAnimation* lineAnimation_;
    double measuredHeight_ = 0;
    bool lineDrawn_ = false;
    double lineProgress_ = 0;
    Announcer* announcer_ = nullptr;
    QLineEdit* field_;
    QToolButton* send_;
    std::optional<QPointF> press_;
    bool dragging_ = false;
    bool masked_ = false;
    ScrollSwipe scroll_;
    QElapsedTimer clock_;
};

} // namespace quorb::lecture
