/*
 * Draws push buttons in two kinds through one proxy style. `apply` installs a shared style object
 * on a button, and `polish` then sets the theme's font, which both the measuring and the painting
 * rely on. When the button is painted, `drawControl` turns the option's state flags into colours
 * through `look` and paints the surface, border, focus ring and label in that order. Other
 * controls and sizes go to the base style unchanged.
 */
#include "QButtonStyle.h"

#include "FocusRing.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>

namespace quorb {

namespace {

constexpr qreal radius = 7;
constexpr int horizontalPadding = 14;
constexpr int minimumHeight = 30;
constexpr int iconSpacing = 6;

QPainterPath roundedRect(const QRectF& rect, qreal r) {
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

// Recolours an icon and keeps its shape: SourceIn replaces every pixel's colour but scales it by
// the alpha already there, so transparent parts stay transparent. The painter works on a copy, and
// the pixmap passed in stays as it was.
QPixmap tinted(const QPixmap& source, const QColor& color) {
    QPixmap out = source;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

} // namespace

QButtonStyle::QButtonStyle(Kind kind)
    : kind_(kind) {}

void QButtonStyle::apply(QPushButton* button, Kind kind) {
    // A widget does not own the style set on it, so each kind has one object that is made at first
    // use, shared by its buttons and never deleted. A button may therefore outlive any caller of
    // `apply`.
    static QButtonStyle* const primary = new QButtonStyle(Kind::primary);
    static QButtonStyle* const quiet = new QButtonStyle(Kind::quiet);
    button->setStyle(kind == Kind::primary ? primary : quiet);
}

bool QButtonStyle::focusShown(QStyle::State state) {
    return (state & State_HasFocus) && (state & State_KeyboardFocusChange);
}

QColor QButtonStyle::focusColor(Kind kind, bool enabled) {
    const Theme& t = Theme::standard();
    return kind == Kind::primary && enabled ? t.onAccent : t.accent;
}

QButtonStyle::Look QButtonStyle::look(Kind kind, bool enabled, bool pressed) {
    const Theme& t = Theme::standard();
    // A disabled primary button is not filled. It falls through to the quiet colours below, with
    // `inkSoft` for its label.
    const bool filled = kind == Kind::primary && enabled;
    if (filled)
        return {t.accent, t.onAccent, Qt::transparent, pressed ? 0.18 : 0.0};
    return {pressed ? t.raisedHigh : t.raised, enabled ? t.ink : t.inkSoft, t.edge, 0.0};
}

void QButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QPushButton*>(widget))
        widget->setFont(Theme::standard().button);
}

QSize QButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& contents, const QWidget* widget) const {
    if (type != CT_PushButton)
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    // Contents of 60 by 20 give 60 + 2 * 14 = 88 by 30: the width always grows by the padding,
    // while the height only rises to the minimum.
    return {contents.width() + 2 * horizontalPadding, std::max(minimumHeight, contents.height())};
}

void QButtonStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The cast gives null for an option of another type, so the base style takes those as well as
    // the other elements.
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool pressed = option->state & State_Sunken;
    const Look look = QButtonStyle::look(kind_, enabled, pressed);
    const QRectF rect = option->rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRect(rect, radius);
    painter->fillPath(shape, look.fill);
    if (look.darkening > 0)
        painter->fillPath(shape, QColor::fromRgbF(0, 0, 0, float(look.darkening)));
    if (look.border.alpha() > 0) {
        painter->setPen(QPen(look.border, 1));
        painter->setBrush(Qt::NoBrush);
        // A 1-pixel pen is centred on its path. Moving the path in by half a pixel keeps the whole
        // line inside the edge, and the radius shrinks by the same half so that the corners stay
        // concentric with the fill.
        painter->drawPath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }
    // The keyboard's focus: a ring inside the edge, in a colour that stands out on the fill.
    if (focusShown(option->state))
        FocusRing::paint(*painter, rect, radius, focusColor(kind_, enabled));

    // The label: icon, then text, centred together.
    const QFontMetrics metrics(widget ? widget->font() : painter->font());
    // Measured with the same mnemonic flag as the drawing below, so an "&" that marks a mnemonic
    // takes no width.
    const int textWidth =
        button->text.isEmpty() ? 0 : metrics.size(Qt::TextShowMnemonic, button->text).width();
    const bool hasIcon = !button->icon.isNull();
    const QSize iconSize = hasIcon ? button->iconSize : QSize();
    // The gap counts only when there is both an icon and a text. A 16-pixel icon and a 50-pixel
    // text make 16 + 6 + 50 = 72; in a button 100 wide the icon starts at 14 and the text at 36.
    const int total =
        textWidth + (hasIcon ? iconSize.width() + (textWidth > 0 ? iconSpacing : 0) : 0);
    int x = option->rect.x() + (option->rect.width() - total) / 2;
    if (hasIcon) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Asked for in Normal mode even when disabled, because the tint below already carries the
        // state's colour. The device's ratio picks a pixmap sharp enough for the screen.
        const QPixmap pixmap = button->icon.pixmap(iconSize, ratio, QIcon::Normal);
        const QRect target(
            QPoint(x, option->rect.y() + (option->rect.height() - iconSize.height()) / 2),
            iconSize);
        painter->drawPixmap(target, tinted(pixmap, look.text));
        x += iconSize.width() + iconSpacing;
    }
    if (textWidth > 0) {
        painter->setPen(look.text);
        if (widget)
            painter->setFont(widget->font());
        painter->drawText(QRect(x, option->rect.y(), textWidth, option->rect.height()),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, button->text);
    }
    painter->restore();
}

} // namespace quorb
