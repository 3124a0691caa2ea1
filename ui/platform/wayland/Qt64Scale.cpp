#include "Qt64Scale.h"

#include "WaylandRatio.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <wayland-client.h>

namespace {

/// The window's size on the compositor's side; empty while it has none.
QSize OnCompositor(const QWidget& Window) {
    const QWindow* Handle = Window.windowHandle();
    return Handle && Handle->handle() ? Handle->handle()->geometry().size() : QSize();
}

} // namespace

bool SizeAwaitsNewScale(const QWidget& Window, QSize BufferSize) {
    // Frames wait until the two agree, Qt having acknowledged the compositor's configure.
    const QSize Size = OnCompositor(Window);
    if (Size.isEmpty())
        return false;
    const int Scale = qRound(Window.devicePixelRatioF() / QtScaleFactor(Window.windowHandle()));
    return Size * Scale != BufferSize;
}

bool TBufferScaleTeller::Tell(const QWidget& Window, wl_surface* Surface, QSize Size) {
    // Before each frame, whenever the scale differs from the one told last: the buffer's size
    // over the window's size on the compositor's side, when it divides evenly. That size follows
    // the ratio a little later at times, so the scale is worked out for every frame.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(Surface)) <
        WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        return false;
    const QSize Logical = OnCompositor(Window);
    if (Logical.isEmpty())
        return false;
    const int Scale = Size.width() / Logical.width();
    if (Scale < 1 || Logical * Scale != Size || (Surface == FSurface && Scale == FScale))
        return false;
    wl_surface_set_buffer_scale(Surface, Scale);
    FSurface = Surface;
    FScale = Scale;
    return true;
}
