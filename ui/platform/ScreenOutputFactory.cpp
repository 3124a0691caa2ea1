/*
 * Tries the direct outputs built in, then falls back to Qt's repaint, so the result is never null.
 */
#include "ScreenOutputFactory.h"

#include "PlatformName.h"
#include "RepaintOutput.h"
#ifdef BRIMFALL_HAVE_X11_OUTPUT
#include "X11Output.h"
#endif
#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
#include "WaylandOutput.h"
#endif

std::unique_ptr<TScreenOutput> ScreenOutputFor(QWidget& Window) {
#ifdef BRIMFALL_HAVE_X11_OUTPUT
    if (OnX11())
        if (std::unique_ptr<TX11Output> Direct = TX11Output::For(Window))
            return Direct;
#endif
#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
    // Needs no platform check here: TWaylandOutput::For gives null off Wayland.
    if (std::unique_ptr<TWaylandOutput> Own = TWaylandOutput::For(Window))
        return Own;
#endif
    return std::make_unique<TRepaintOutput>(Window);
}
