#pragma once

#include <QColor>
#include <QProxyStyle>

class QPushButton;

namespace quorb {

// The application's push-button look: `primary` is filled with the accent colour, `quiet` is a
// raised surface with a thin border. Disabled, both look alike.
class QButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    enum class Kind { primary, quiet };

    // How a button of `kind` is drawn in a state.
    struct Look {
        QColor fill;
        QColor text;     // text and icon
        QColor border;   // 1 pixel inside the edge; transparent for none
        qreal darkening; // opacity of black over the fill
    };

    explicit QButtonStyle(Kind kind);

    // Gives `button` the program-wide style of `kind` and the theme's button font.
    static void apply(QPushButton* button, Kind kind);
    static Look look(Kind kind, bool enabled, bool pressed);
    // Whether a button in `state` shows the focus ring: it has the focus and the keyboard put it
    // there. The ring is `focusColor`: the accent, or the accent's ink on a filled button.
    static bool focusShown(QStyle::State state);
    static QColor focusColor(Kind kind, bool enabled);

    Kind kind() const { return kind_; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

private:
    Kind kind_;
};

} // namespace quorb
