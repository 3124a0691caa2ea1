#pragma once

#include "ScreenOutput.h"

#include <QtGlobal>

#include <memory>

class QEvent;
class QString;
class QObject;
class QWidget;

/// Whether the program runs on an X server (Qt's xcb platform).
bool OnX11();
/// Whether the program runs on a Wayland compositor.
bool OnWayland();

/// The output for Window on its platform: on X11 straight to the server, where the window's
/// pixels can go there (a 24-bit screen); on Wayland in buffers of the program's own; elsewhere
/// Qt's repaint. An output that draws exposures wants the window to keep no backing store of
/// its own (Qt::WA_PaintOnScreen): its paint events then come without a painter and the picture
/// draws them through the output.
std::unique_ptr<TScreenOutput> ScreenOutputFor(QWidget& Window);

/// What the platform must see of every event before it is delivered (on Wayland, a new device
/// pixel ratio that Qt holds queued for a window about to be updated).
void BeforeEventDelivery(QObject* Receiver, const QEvent* Event);

/// Whether a message Qt logs is a false alarm, which the program does not pass on to standard
/// error: Qt 6.8's warning that a text input left a surface it calls null. The compositor names
/// the surface of a window the program has just closed, whose object Qt has already let go of,
/// so that it arrives as null; that is how a closed window that had the keyboard ends, and
/// later versions of Qt take it so, without a word.
bool IsFalseQtAlarm(QtMsgType Type, const char* Category, const QString& Text);
