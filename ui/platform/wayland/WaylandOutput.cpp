#include "WaylandOutput.h"

#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include "Pixels.h"
#include "PlatformName.h"
#include "WaylandRatio.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

/// How long a frame callback may stay unanswered before frames go on without it (ms).
constexpr qint64 FrameCallbackLimit = 1000;
/// Beyond this many rectangles, a frame's damage is their bounding rectangle.
constexpr int MostDamageRects = 32;
/// How long frames wait for Qt to take the compositor's size for the window after a new ratio
/// (ms) at most, and how often they look again meanwhile.
constexpr qint64 SizeAgreementLimit = 500;
constexpr int SizeAgreementRetry = 10;

/// Binds the compositor's shared memory interface, or gives null. The registry's events go to a
/// queue of this call's own, so that nothing of Qt's is dispatched from here.
wl_shm* BindShm(wl_display* Display) {
    wl_event_queue* Queue = wl_display_create_queue(Display);
    if (!Queue)
        return nullptr;
    auto* Wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(Display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(Wrapped), Queue);
    wl_registry* Registry = wl_display_get_registry(Wrapped);
    wl_proxy_wrapper_destroy(Wrapped);
    wl_shm* Shm = nullptr;
    const wl_registry_listener Listener = {
        [](void* Data, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t) {
            auto** Found = static_cast<wl_shm**>(Data);
            if (!*Found && std::strcmp(Interface, wl_shm_interface.name) == 0)
                *Found =
                    static_cast<wl_shm*>(wl_registry_bind(Registry, Name, &wl_shm_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(Registry, &Listener, &Shm);
    wl_display_roundtrip_queue(Display, Queue);
    wl_registry_destroy(Registry);
    // Its buffers' events are handled where Qt handles the window's: on the default queue,
    // which Qt dispatches on the GUI thread.
    if (Shm)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(Shm), nullptr);
    wl_event_queue_destroy(Queue);
    return Shm;
}

} // namespace

std::unique_ptr<TWaylandOutput> TWaylandOutput::For(QWidget& Window) {
    if (!OnWayland())
        return nullptr;
    // Buffers are in device pixels at the surface's integer scale; a fractional ratio here (a
    // scale factor of Qt's own on top) has no buffer size the compositor would take. A
    // compositor's fractional scale (wp_fractional_scale_v1, Qt 6.5 and later) is another
    // matter: it comes only once the window is on the screen, its ratio here still the screen's
    // whole one, and with it the viewport Qt gives the surface, whose size is then the window's
    // logical size whatever the buffer's; the buffers follow the window's device pixels, one
    // buffer pixel to one pixel of the monitor.
    const qreal Ratio = Window.devicePixelRatioF();
    if (Ratio != std::floor(Ratio))
        return nullptr;
    QPlatformNativeInterface* Native = QGuiApplication::platformNativeInterface();
    auto* Display =
        Native ? static_cast<wl_display*>(Native->nativeResourceForIntegration("wl_display"))
               : nullptr;
    if (!Display)
        return nullptr;
    wl_shm* Shm = BindShm(Display);
    if (!Shm)
        return nullptr;
    return std::unique_ptr<TWaylandOutput>(new TWaylandOutput(Window, Display, Shm));
}

TWaylandOutput::TWaylandOutput(QWidget& Window, wl_display* Display, wl_shm* Shm)
    : FWindow(Window), FDisplay(Display), FPool(std::make_unique<TShmBufferPool>(Shm, [this] {
          // A buffer let go: a frame that waited for one can be made.
          if (!FSinceFrame.isEmpty())
              Schedule();
      })) {}

TWaylandOutput::~TWaylandOutput() {
    if (FFrameCallback)
        wl_callback_destroy(FFrameCallback);
    FPool.reset();
    wl_display_flush(FDisplay);
}

TWaylandOutput::TCounts TWaylandOutput::Counts() const {
    TCounts Counts = FCounts;
    Counts.BuffersMade = FPool->Counts().Made;
    Counts.BuffersMadeThisSize = FPool->Counts().MadeThisSize;
    Counts.Buffers = FPool->Buffers();
    Counts.PixelsWritten = FPool->Counts().PixelsWritten;
    return Counts;
}

void TWaylandOutput::Show(const QImage& Image, const QRect& Area) {
    FImage = &Image;
    const QRect Inside = Area & Image.rect();
    if (Inside.isEmpty())
        return;
    FPool->Shown(Image.size(), Inside);
    FSinceFrame += Inside;
}

void TWaylandOutput::Blacken(const std::vector<QRect>& Areas) {
    QRegion Black;
    for (const QRect& Area : Areas)
        Black += Area;
    if (Black.isEmpty())
        return;
    FPool->Blackened(Areas, Black);
    FSinceFrame += Black;
}

void TWaylandOutput::EndFrame() {
    if (FFrameCallback && FFrameAsked.elapsed() > FrameCallbackLimit) {
        wl_callback_destroy(FFrameCallback);
        FFrameCallback = nullptr;
    }
    MakeFrame();
}

void TWaylandOutput::Schedule() {
    if (FScheduled)
        return;
    FScheduled = true;
    // From the event loop rather than from within Qt's handling of the compositor's events.
    QTimer::singleShot(0, &FContext, [this] {
        FScheduled = false;
        MakeFrame();
    });
}

wl_surface* TWaylandOutput::Surface() const {
    QWindow* Handle = FWindow.windowHandle();
    QPlatformNativeInterface* Native = QGuiApplication::platformNativeInterface();
    // Qt makes the surface with the window, before it has a role or has been configured: a
    // buffer attached then is a protocol error. Exposed, it is the compositor's toplevel.
    if (!Handle || !Handle->handle() || !Native || !Handle->isExposed())
        return nullptr;
    return static_cast<wl_surface*>(Native->nativeResourceForWindow("surface", Handle));
}

QSize TWaylandOutput::BufferSize() const {
    if (FImage)
        return FImage->size();
    return FWindow.size() * FWindow.devicePixelRatioF();
}

void TWaylandOutput::MakeFrame() {
    wl_surface* Surface = SurfaceForFrame();
    if (!Surface)
        return;
    const QSize Size = BufferSize();
    if (Size.isEmpty())
        return;
    TShmBufferPool::TBuffer* Buffer = FPool->FreeBuffer(Size);
    // All held: a buffer's release asks for the frame.
    if (!Buffer)
        return;
    // The window's first frame is black alone (its buffer is new, black all over): a compositor
    // may tell the window its scale only once the window is on the screen (sway at a fractional
    // scale does), and a picture of the screen's whole scale would show shrunk until the next
    // frame, which on a busy machine was seen to take long enough for two screenshots. The
    // picture comes in the next frame, in the window's device pixels then.
    const bool Blank = FFirstFrame;
    FFirstFrame = false;
    if (!Blank)
        FPool->BringUpToDate(*Buffer, FImage);
    const QRegion Damage = TakeDamage(Surface, Size, Blank);
    FPool->Attach(*Buffer, Surface);
    SendDamage(Surface, Damage);
    Commit(Surface);
}

wl_surface* TWaylandOutput::SurfaceForFrame() {
    if (FSinceFrame.isEmpty() || FFrameCallback)
        return nullptr;
    wl_surface* Surface = this->Surface();
    // Not shown yet, or no longer: the window's next exposure brings all of it.
    if (!Surface)
        return nullptr;
    // A new ratio the compositor gave the window and Qt holds queued for it comes first, so that
    // the frame is of the window's device pixels now; the new ratio may have made the frame.
    if (HandQueuedRatio(FWindow.windowHandle()) &&
        (FSinceFrame.isEmpty() || FFrameCallback || !(Surface = this->Surface())))
        return nullptr;
    if (WaitsForCompositorSize())
        return nullptr;
    return Surface;
}

bool TWaylandOutput::WaitsForCompositorSize() {
    if (!SizesDisagree()) {
        FSizesDisagree.invalidate();
        return false;
    }
    if (!FSizesDisagree.isValid())
        FSizesDisagree.start();
    if (FSizesDisagree.elapsed() > SizeAgreementLimit)
        return false;
    if (!FAgreementAwaited) {
        FAgreementAwaited = true;
        QTimer::singleShot(SizeAgreementRetry, &FContext, [this] {
            FAgreementAwaited = false;
            MakeFrame();
        });
    }
    return true;
}

bool TWaylandOutput::SizesDisagree() const {
    const QPlatformWindow* Platform = FWindow.windowHandle()->handle();
    const QSize OnCompositor = Platform->geometry().size();
    if (OnCompositor.isEmpty())
        return false;
    // A monitor given another scale with its mode kept has a new logical size at once, and the
    // compositor sends the full-screen window that size after it; Qt takes the new ratio as soon
    // as the compositor tells it (a fractional scale's preferred_scale) and the size only with
    // the configure that follows. A frame made in between is a buffer of the new ratio on a
    // surface of the old logical size, larger than the monitor: GNOME Shell 50 centres it there
    // (at scale 2, half the old size up and to the left) and leaves it so once the window has
    // its new size. Frames wait until the full-screen window has its screen's size.
    if (FWindow.isFullScreen() && Platform->screen() &&
        OnCompositor != Platform->screen()->geometry().size())
        return true;
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // Qt 6.4 takes a monitor's new scale for the window's ratio before it takes the window's new
    // size on the compositor's side (the output's scale comes first, the toplevel's configure
    // after, and Qt acknowledges the configure only once it has applied it). A frame made in
    // between gives a buffer of the new ratio to a surface the compositor has not yet resized:
    // seen on GNOME Shell 43, the monitor's scale from 2 to 1 with its mode kept, the run's
    // full-screen window then shown a quarter of the screen down and to the right for good.
    // Frames wait until the two agree, Qt having acknowledged the configure.
    const int Scale = qRound(FWindow.devicePixelRatioF() / QtScaleFactor(FWindow.windowHandle()));
    return OnCompositor * Scale != BufferSize();
#else
    return false;
#endif
}

QRegion TWaylandOutput::TakeDamage(wl_surface* Surface, QSize Size, bool Blank) {
    QRegion Damage = FSinceFrame;
    const qreal Ratio = FWindow.devicePixelRatioF();
    // A surface new to the output, or buffers of a new size or of a new ratio (the monitor given
    // another scale, its mode kept: the buffers keep their size in device pixels, and the
    // surface's pixels are the buffer's at another scale now): all of it is new to the
    // compositor.
    const bool NewScale = TellBufferScale(Surface, Size);
    if (Blank || Surface != FSurface || Size != FLastSize || Ratio != FLastRatio || NewScale)
        Damage = QRect(QPoint(0, 0), Size);
    if (Blank) {
        ++FCounts.BlankFrames;
    } else {
        FSurface = Surface;
        FLastSize = Size;
        FLastRatio = Ratio;
        FSinceFrame = QRegion();
    }
    return Damage;
}

bool TWaylandOutput::TellBufferScale([[maybe_unused]] wl_surface* Surface,
                                     [[maybe_unused]] QSize Size) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // Qt 6.4 takes a new scale of the window's monitor for the window's ratio without telling
    // the surface (seen on sway: the output's scale from 2 to 1, the window's ratio 1, and no
    // set_buffer_scale, Qt's own window still at 2; and the output's scale from 1 to 2 with its
    // mode kept, the buffers' size unchanged), and buffers of the new ratio would show at the
    // old scale. The surface is told here, before each frame, whenever the scale differs from
    // the one it was told last: the buffer's size over the window's size on the compositor's
    // side, when it divides evenly. That size follows the ratio a little later at times (Qt
    // handles the compositor's new size after the new scale), so the scale is worked out again
    // for every frame rather than once with the new ratio.
    // Qt 6.5 and later tell the surface themselves, and may give it a viewport instead (a
    // fractional scale), which a buffer scale of the program's would upset.
    const QWindow* Handle = FWindow.windowHandle();
    if (!Handle || !Handle->handle() ||
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(Surface)) <
            WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        return false;
    const QSize OnCompositor = Handle->handle()->geometry().size();
    if (OnCompositor.isEmpty())
        return false;
    const int Scale = Size.width() / OnCompositor.width();
    if (Scale < 1 || OnCompositor * Scale != Size ||
        (Surface == FToldSurface && Scale == FToldScale))
        return false;
    wl_surface_set_buffer_scale(Surface, Scale);
    FToldSurface = Surface;
    FToldScale = Scale;
    return true;
#else
    return false;
#endif
}

void TWaylandOutput::SendDamage(wl_surface* Surface, const QRegion& Damage) {
    const bool InBufferPixels = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(Surface)) >=
                                WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    const qreal Ratio = std::max<qreal>(1, FWindow.devicePixelRatioF());
    FCounts.LastDamage = QRegion();
    // Each rectangle as the compositor gets it, and in the counts in buffer pixels.
    const auto Damaged = [&](const QRect& Area) {
        if (InBufferPixels) {
            wl_surface_damage_buffer(Surface, Area.x(), Area.y(), Area.width(), Area.height());
            FCounts.LastDamage += Area;
            return;
        }
        // Surface coordinates, rounded outwards.
        const QRect Logical = LogicalCover(Area, Ratio);
        wl_surface_damage(Surface, Logical.x(), Logical.y(), Logical.width(), Logical.height());
        FCounts.LastDamage += DeviceCover(Logical, Ratio);
    };
    if (Damage.rectCount() > MostDamageRects)
        Damaged(Damage.boundingRect());
    else
        for (const QRect& Area : Damage)
            Damaged(Area);
    for (const QRect& Part : FCounts.LastDamage)
        FCounts.DamagedPixels += qint64(Part.width()) * Part.height();
}

void TWaylandOutput::Commit(wl_surface* Surface) {
    FFrameCallback = wl_surface_frame(Surface);
    static const wl_callback_listener FrameListener = {&TWaylandOutput::FrameDone};
    wl_callback_add_listener(FFrameCallback, &FrameListener, this);
    FFrameAsked.start();
    wl_surface_commit(Surface);
    ++FCounts.Frames;
    wl_display_flush(FDisplay);
}

void TWaylandOutput::FrameDone(void* Data, wl_callback* Callback, uint32_t) {
    auto* Output = static_cast<TWaylandOutput*>(Data);
    wl_callback_destroy(Callback);
    if (Output->FFrameCallback == Callback)
        Output->FFrameCallback = nullptr;
    if (!Output->FSinceFrame.isEmpty())
        Output->Schedule();
}
