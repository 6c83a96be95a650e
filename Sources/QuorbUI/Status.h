#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace quorb {

class ReduceMotion;

// A one-line status: a small dot, then the label. While the reported activity is live the dot
// pulses (full opacity to 0.35 and back, 0.8 s each way), unless the desktop asks for reduced
// motion.
class Status : public QWidget {
    Q_OBJECT
public:
    // `motion` null: the desktop's setting.
    Status(const QString& label, bool active, QWidget* parent = nullptr,
           ReduceMotion* motion = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& label);
    bool isActive() const { return active_; }
    void setActive(bool active);

    bool isPulsing() const;
    qreal dotOpacity() const { return dotOpacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restartPulse();

    QString label_;
    bool active_;
    QPointer<ReduceMotion> motion_;
    QVariantAnimation* pulse_;
    qreal dotOpacity_ = 1;
};

} // namespace quorb
