#include "TranscriptWindowController.h"

#include "BrandTheme.h"
#include "CloseKeys.h"
#include "KeptInside.h"
#include "LecturePalette.h"
#include "Preferences.h"
#include "TranscriptView.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace quorb::lecture {

namespace {

// "<width> <height>", as stored; nothing for anything else.
std::optional<QSize> storedSize() {
    const std::optional<QString> text =
        Preferences().stringValue(TranscriptWindowController::frameKey);
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(' '));
    if (parts.size() != 2)
        return std::nullopt;
    bool wide = false;
    bool high = false;
    const int width = parts[0].toInt(&wide);
    const int height = parts[1].toInt(&high);
    // A size no screen could hold is someone else's data.
    if (!wide || !high || width <= 0 || height <= 0 || width > 100000 || height > 100000)
        return std::nullopt;
    return QSize(width, height);
}

} // namespace

TranscriptWindowController::TranscriptWindowController(TranscriptFeed& feed,
                                                       TranscriptActions actions,
                                                       const BrandTheme* theme)
    : QWidget(nullptr, Qt::Window) {
    const BrandTheme& brand = theme ? *theme : BrandTheme::shared();
    setWindowTitle(QStringLiteral("Transcript"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setPalette(LecturePalette::dark(BrandTheme::color(brand.manifest().colors.obsidian)));
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new TranscriptView(feed, std::move(actions), brand, {}, {}, this);
    layout->addWidget(m_view);

    resize(storedSize().value_or(defaultSize).expandedTo(minimumSizeHint()));
    CloseKeys::install(this);
}

void TranscriptWindowController::present() {
    // Shown from hidden, it opens centred on the main window's screen, inside its work area.
    if (!isVisible())
        keptInside(*this);
    show();
    raise();
    activateWindow();
}

void TranscriptWindowController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the user's sizes, not the one the window was built with.
    if (isVisible())
        Preferences().setValue(
            frameKey,
            QStringLiteral("%1 %2").arg(event->size().width()).arg(event->size().height()));
}

} // namespace quorb::lecture
