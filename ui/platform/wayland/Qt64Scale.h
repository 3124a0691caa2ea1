#pragma once

// What Qt 6.4 leaves untold of a new scale of the window's monitor, which the Wayland output
// waits for or tells the compositor itself (docs/platforms.md, "Qt 6.4's untold scale"). Qt 6.5
// and later tell it all, and take nothing here: dropping Qt 6.4 deletes Qt64Scale.cpp and the
// first half of this header.

#include <QSize>
#include <QtGlobal>

class QWidget;
struct wl_surface;

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)

/// Whether Window's size on the compositor's side, times its ratio, is not yet BufferSize:
/// Qt 6.4 takes a monitor's new scale for the window's ratio before it takes the window's new
/// size there.
bool SizeAwaitsNewScale(const QWidget& Window, QSize BufferSize);

/// Tells a window's surface the scale of its buffers, which Qt 6.4 does not tell it of a new
/// scale of its monitor.
class TBufferScaleTeller {
public:
    /// Tells Surface, Window's, the scale of buffers of Size where it was told another; returns
    /// whether it told a new one.
    bool Tell(const QWidget& Window, wl_surface* Surface, QSize Size);

private:
    /// The surface last told a scale, and the scale.
    wl_surface* FSurface = nullptr;
    int FScale = 0;
};

#else

inline bool SizeAwaitsNewScale(const QWidget&, QSize) {
    return false;
}

class TBufferScaleTeller {
public:
    /// Qt tells the surface itself, and may give it a viewport instead (a fractional scale),
    /// which a buffer scale of the program's would upset.
    bool Tell(const QWidget&, wl_surface*, QSize) { return false; }
};

#endif
