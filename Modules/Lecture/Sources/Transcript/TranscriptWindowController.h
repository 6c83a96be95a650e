#pragma once

#include "Accessibility.h"
#include "TranscriptActions.h"

#include <QSize>
#include <QWidget>

namespace quorb::lecture {

class BrandTheme;
class TranscriptFeed;
class TranscriptView;

// The transcript window over the session's feed. Built once and kept: closing only hides it,
// `present()` shows it again, centred, at the size the user last gave it.
class TranscriptWindowController : public QWidget, public AccessibleWindow {
    Q_OBJECT
public:
    // The key of the window's size in the standard preferences.
    static inline const QString frameKey = QStringLiteral("TranscriptWindow");
    static constexpr QSize defaultSize{560, 680};

    // Builds the window without showing it. `feed` must outlive it; `theme`: the shared one
    // unless given.
    TranscriptWindowController(TranscriptFeed& feed, TranscriptActions actions,
                               const BrandTheme* theme = nullptr);

    // Shows the window in front; one that was hidden is centred on the screen first.
    void present();

    TranscriptView* view() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TranscriptView* m_view;
};

} // namespace quorb::lecture
