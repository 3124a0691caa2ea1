#pragma once

// What the dialog, the run window and start-up need to know of the platform they run on, and
// what the platform must be told, as named facts and hooks. Each answers for every platform;
// where a hook does not apply it does nothing.

#include <QtGlobal>

class QEvent;
class QString;
class QObject;
class QWidget;

/// Whether the platform tells where top-level windows are. A Wayland client is never told: its
/// idea of its position is only what it asked for, and its screen is the one the compositor
/// says it shows on.
bool TopLevelPositionsKnown();

/// Whether what a window draws as it is shown or activated may never reach the screen, so that
/// it should paint itself whole once more a little later: on X11, where mutter 3.38 to 45 can
/// lose what a window draws right after a change of the whole window (seen: a dialog left black
/// for 30 s on mutter 43).
bool DrawingMayBeLostOnShow();

/// Closes Window as on a close request when another program destroys it (X11: xdotool
/// windowclose, for one), which Qt does not notice. Elsewhere no program can.
void CloseWhenDestroyedFromOutside(QWidget* Window);

/// Whether Event may bring its window a new device pixel ratio: the window moved to another
/// screen or, with Qt 6.6 and later, its ratio changed alone.
bool MayBringNewScale(const QEvent& Event);

/// Whether a full-screen window may outgrow its screen when the screen's ratio changes, and
/// must take the screen's size again itself: on X11, where Qt 6 follows the desktop's X settings
/// (Xft/DPI, which GNOME on Xorg changes with its scale) and keeps the window's size in logical
/// pixels, twice the screen's in device pixels at a new scale of 2, and the window manager
/// (mutter) leaves it so.
bool FullScreenMayOutgrowItsScreen();

/// Whether a window must look for a new ratio itself, now and then. Before 6.6 Qt tells a window
/// nothing when its ratio alone changes: a monitor given another scale with the window's size
/// kept, or the two sizes a compositor gives the window on the way there coming too close
/// together for Qt to report either (seen on sway under load).
inline constexpr bool NewScaleMayGoUntold = QT_VERSION < QT_VERSION_CHECK(6, 6, 0);

/// What the platform must see of every event before it is delivered (on Wayland, a new device
/// pixel ratio that Qt holds queued for a window about to be updated).
void BeforeEventDelivery(QObject* Receiver, const QEvent* Event);

/// Whether a message Qt logs is a false alarm, which the program does not pass on to standard
/// error: Qt 6.8's warning that a text input left a surface it calls null (the compositor names
/// the surface of a window the program has just closed, whose object Qt has already let go of,
/// so that it arrives as null; that is how a closed window that had the keyboard ends, and
/// later versions of Qt take it so, without a word); and Qt 6.11's warnings that the session
/// has no desktop portal, of which the program needs nothing.
bool IsFalseQtAlarm(QtMsgType Type, const char* Category, const QString& Text);
