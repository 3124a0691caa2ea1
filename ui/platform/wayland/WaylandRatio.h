#pragma once

#include <QtGlobal>

class QEvent;
class QObject;
class QWindow;

/// Qt's own scale factor for Window (QT_SCALE_FACTOR and the like) on top of its platform's ratio;
/// 1 without one.
qreal QtScaleFactor(const QWindow* Window);

/// When Window's device pixel ratio is behind the compositor's scale (Qt holds the new one
/// queued), hands the window the events Qt holds queued, the new ratio among them; returns
/// whether it did. Null is never behind.
bool HandQueuedRatio(const QWindow* Window);

/// Called for every event before it is delivered: when Event is about to update a Wayland
/// window (a call queued to Qt's own Wayland window) whose device pixel ratio is behind the
/// compositor's scale, first hands the window the ratio that Qt holds queued for it.
///
/// A compositor's fractional scale reaches Qt as an event queued for later and, at once, an
/// update of the window (and the compositor's answer to a frame, which also updates the window,
/// may come with it). The update, a call queued to Qt's Wayland window, can come first; Qt then
/// corrects the window's ratio itself, and says "The cached device pixel ratio value was stale
/// on window update" on standard error. Seen on sway at scale 1.5 with Qt 6.8, for the dialog
/// (Qt's own buffers) and for the run window (the program's).
void WaylandRatioBeforeUpdate(QObject* Receiver, const QEvent* Event);
