#pragma once

#include "ScreenOutput.h"

#include <memory>

class QWidget;

/// The output for Window on its platform: on X11 straight to the server, where the window's
/// pixels can go there (a 24-bit screen); on Wayland in buffers of the program's own; elsewhere
/// Qt's repaint. An output that draws exposures wants the window to keep no backing store of
/// its own (Qt::WA_PaintOnScreen): its paint events then come without a painter and the picture
/// draws them through the output.
std::unique_ptr<TScreenOutput> ScreenOutputFor(QWidget& Window);
