#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace quorb {

// An indeterminate progress indicator: twelve spokes whose brightness turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class Size { small, regular };

    explicit Spinner(Size size, const QColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Whether it is turning now (only while visible).
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    QColor m_color;
    QTimer* m_timer;
    int m_step = 0;
};

} // namespace quorb
