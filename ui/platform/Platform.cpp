#include "Platform.h"

#include "RepaintOutput.h"
#ifdef BRIMFALL_HAVE_XCB
#include "X11Output.h"
#endif
#ifdef BRIMFALL_HAVE_WAYLAND
#include "WaylandOutput.h"
#include "WaylandRatio.h"
#endif

#include <QGuiApplication>

bool OnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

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

void BeforeEventDelivery([[maybe_unused]] QObject* Receiver, [[maybe_unused]] const QEvent* Event) {
#ifdef BRIMFALL_HAVE_WAYLAND
    WaylandRatioBeforeUpdate(Receiver, Event);
#endif
}
