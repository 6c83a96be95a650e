#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace quorb {

// Every window Quorb opens lies inside the work area of the main window's screen, its title bar
// included, so that it can always be moved and closed, on a small screen too.

// The smallest screen every window fits, and the most a desktop's frame (title bar and borders)
// is taken to add to a window: a window's least size with that frame fits that screen.
inline constexpr QSize smallestScreen(640, 480);
inline constexpr QSize largestFrame(10, 40);

// The least size `window` can take: its minimum size, or its layout's when that is larger.
QSize leastSize(const QWidget& window);

// The window whose screen the others open on; set by the application once it has made it.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Where `frame` goes to lie inside `room`: moved as little as it takes, its top left kept inside
// when it is the larger.
QPoint keptInside(const QRect& frame, const QRect& room);

// Sizes and places `window` as it is about to show: no larger than the work area, frame included
// (as far as its minimum size allows), centred over `over` when that is shown, else on the work
// area, and inside it. The screen is `over`'s, else the main window's. The desktop's frame is only
// known once the window shows: after its first frame the window is brought inside again.
void keptInside(QWidget& window, const QWidget* over = nullptr);

// A shown window whose frame runs past its screen's work area is shrunk as far as its minimum
// size allows and moved inside it.
void fitFrameToScreen(QWidget& window);

// Runs `step` once `window` has shown its first frame: after Qt has handled the window's first
// exposure, which paints it, or after a short wait should no exposure come.
void afterFirstFrame(QWidget& window, std::function<void()> step);

} // namespace quorb
