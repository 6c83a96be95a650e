#pragma once

#include <QColor>
#include <QToolButton>

namespace quorb::lecture {

// A row's speaker as a menu button that looks like the plain speaker text: no frame, no arrow,
// exactly the text's size, so it lines up with the row's time as the plain text does.
class SpeakerButton : public QToolButton {
    Q_OBJECT
public:
    explicit SpeakerButton(QWidget* parent = nullptr);

    // Shown as written: no mnemonic. The owner names it for screen readers.
    void setSpeaker(const QString& text, const QFont& font, const QColor& color);
    const QString& speaker() const { return m_speaker; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_speaker;
    QColor m_color;
};

} // namespace quorb::lecture
