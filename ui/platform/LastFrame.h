#pragma once

#include <functional>

class QWidget;

/// Ending a window safely on Wayland, out of reach of the thread on which Qt answers its frames
/// (docs/platforms.md, "Qt's Wayland frame callbacks and a window's end"): a window whose last
/// frame has been answered, and that draws no other, is safe to destroy.

/// Whether Window may have a frame whose answer is still to come: a shown window on Wayland.
bool FrameAnswerMayCome(const QWidget& Window);

/// Calls Done once the answer to Window's last frame has been handled, which Qt shows by the
/// window's next update request (not passed on, so that the window draws no new frame), or after
/// Limit milliseconds, where the compositor sends no answer (to a window it does not show). Done
/// comes from the event loop, never from within this call.
void AfterLastFrame(QWidget& Window, std::function<void()> Done, int Limit = 250);
