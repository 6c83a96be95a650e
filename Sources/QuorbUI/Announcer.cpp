#include "Announcer.h"

namespace quorb {

Announcer::Announcer(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Shown, so that screen readers see it, and as small as a widget can be.
    setGeometry(0, 0, 1, 1);
    hide();
}

void Announcer::announce(const QString& text) {
    if (text.isEmpty())
        return;
    m_last = text;
    setAccessibleName(text);
    // Hidden and shown again: the showing is what screen readers present, the same words too.
    hide();
    show();
}

} // namespace quorb
