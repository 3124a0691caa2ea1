#pragma once

#include <functional>

class QWidget;

/// Ending a window safely on Wayland.
///
/// Qt's Wayland platform (6.4) answers a window's frame callbacks on a thread of its own, which
/// takes the window's frame lock and wakes its waiters without guarding against the window going
/// away. A window hidden and destroyed while the answer to its last frame is being handled there
/// leaves that thread on a destroyed mutex and wait condition ("QMutex: destroying locked mutex",
/// "QWaitCondition::wakeAll(): mutex lock failure" on standard error) or destroys the callback
/// twice. A window whose last frame has been answered, and that draws no other, is out of its
/// reach: AfterLastFrame waits for that.

/// Whether Window may have a frame whose answer is still to come: a shown window on Wayland.
bool FrameAnswerMayCome(const QWidget& Window);

/// Calls Done once the answer to Window's last frame has been handled, which Qt shows by the
/// window's next update request (not passed on, so that the window draws no new frame), or after
/// Limit milliseconds, where the compositor sends no answer (to a window it does not show). Done
/// comes from the event loop, never from within this call.
void AfterLastFrame(QWidget& Window, std::function<void()> Done, int Limit = 250);
