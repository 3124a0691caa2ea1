#include "ScreenOutputFactory.h"

#include "PlatformName.h"
#include "RepaintOutput.h"
#ifdef BRIMFALL_HAVE_XCB
#include "X11Output.h"
#endif
#ifdef BRIMFALL_HAVE_WAYLAND
#include "WaylandOutput.h"
#endif

std::unique_ptr<TScreenOutput> ScreenOutputFor(QWidget& Window) {
#ifdef BRIMFALL_HAVE_XCB
    if (OnX11())
        if (std::unique_ptr<TX11Output> Direct = TX11Output::For(Window))
            return Direct;
#endif
#ifdef BRIMFALL_HAVE_WAYLAND
    if (std::unique_ptr<TWaylandOutput> Own = TWaylandOutput::For(Window))
        return Own;
#endif
    return std::make_unique<TRepaintOutput>(Window);
}
