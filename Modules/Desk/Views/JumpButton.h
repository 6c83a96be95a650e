#pragma once

#include <QAbstractButton>

namespace quorb {
class Theme;
}

namespace quorb::desk {

// The round button over the conversation's bottom corner that jumps to the newest message, with
// a badge counting what arrived while the list was scrolled up.
class JumpButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int face = 34;
    static constexpr int margin = 16;

    explicit JumpButton(const Theme& theme, QWidget* parent = nullptr);

    int unread() const { return m_unread; }
    void setUnread(int unread);

    // The badge's text ("99+" from 100 on); empty below 1.
    static QString badgeText(int unread);
    static QString toolTipFor(int unread);
    static QString accessibleNameFor(int unread);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF faceRect() const;
    QRectF badgeRect() const;

    const Theme& m_theme;
    int m_unread = 0;
};

} // namespace quorb::desk
