#pragma once

#include <QAbstractButton>

namespace quorb {

// A button that draws nothing of its own: the children laid out in it show, and the whole
// rectangle takes the clicks. Give the children `showOnly` so the clicks reach the button. It
// shows the focus ring while the keyboard has put the focus on it; Return or Space clicks it.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Lets clicks on `child` fall through to the button beneath it.
    static void showOnly(QWidget* child);
    // Clicks `button` for Return or Enter, not for a held key's repeats; true when it did.
    static bool clickOnReturn(QAbstractButton& button, QKeyEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace quorb
