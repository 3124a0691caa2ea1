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

/// Has Window painted whole once more a little after each time it is shown or activated, where
/// what a window draws then may never reach the screen: on X11, where mutter 3.38 to 45 can lose
/// it (docs/platforms.md).
void ShowAgainWhereDrawingMayBeLost(QWidget* Window);

/// Closes Window as on a close request when another program destroys it (X11: xdotool
/// windowclose, for one), which Qt does not notice. Elsewhere no program can.
void CloseWhenDestroyedFromOutside(QWidget* Window);

/// Whether Event may bring its window a new device pixel ratio: the window moved to another
/// screen or, with Qt 6.6 and later, its ratio changed alone.
bool MayBringNewScale(const QEvent& Event);

/// Whether a full-screen window may outgrow its screen when the screen's ratio changes, and
/// must take the screen's size again itself: on X11 (docs/platforms.md, "A new scale on X11:
/// the window outgrows its screen").
bool FullScreenMayOutgrowItsScreen();

/// Whether a window must look for a new ratio itself, now and then: before 6.6 Qt tells a window
/// nothing when its ratio alone changes (docs/platforms.md, "Qt 6.4's untold scale").
inline constexpr bool NewScaleMayGoUntold = QT_VERSION < QT_VERSION_CHECK(6, 6, 0);

/// What the platform must see of every event before it is delivered (on Wayland, a new device
/// pixel ratio that Qt holds queued for a window about to be updated).
void BeforeEventDelivery(QObject* Receiver, const QEvent* Event);

/// Whether a message Qt logs is a false alarm, which the program does not pass on to standard
/// error: Qt 6.8's text input leaving a closed window, Qt 6.11's session without a desktop
/// portal (docs/platforms.md, "Qt's false alarms").
bool IsFalseQtAlarm(QtMsgType Type, const char* Category, const QString& Text);
