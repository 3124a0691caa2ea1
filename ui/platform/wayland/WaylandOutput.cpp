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
    : FWindow(Window), FDisplay(Display), FChain(std::make_unique<TShmBufferChain>(Shm, [this] {
          // A buffer let go: a frame that waited for one can be made.
          if (!FSinceFrame.isEmpty())
              Schedule();
      })) {}

TWaylandOutput::~TWaylandOutput() {
    if (FFrameCallback)
        wl_callback_destroy(FFrameCallback);
    FChain.reset();
    wl_display_flush(FDisplay);
}

TWaylandOutput::TCounts TWaylandOutput::Counts() const {
    TCounts Counts = FCounts;
    Counts.BuffersMade = FChain->Counts().Made;
    Counts.BuffersMadeThisSize = FChain->Counts().MadeThisSize;
    Counts.Buffers = FChain->Buffers();
    Counts.PixelsWritten = FChain->Counts().PixelsWritten;
    return Counts;
}

void TWaylandOutput::Show(const QImage& Image, const QRect& Area) {
    FImage = &Image;
    const QRect Inside = Area & Image.rect();
    if (Inside.isEmpty())
        return;
    FChain->NoteShown(Image.size(), Inside);
    FSinceFrame += Inside;
}

void TWaylandOutput::Blacken(const std::vector<QRect>& Areas) {
    QRegion Black;
    for (const QRect& Area : Areas)
        Black += Area;
    if (Black.isEmpty())
        return;
    FChain->NoteBlackened(Areas, Black);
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
    TShmBufferChain::TBuffer* Buffer = FChain->ReleasedBuffer(Size);
    // All held: a buffer's release asks for the frame.
    if (!Buffer)
        return;
    // The window's first frame is black alone (its buffer is new, black all over): a compositor
    // may tell the window its scale only once the window is on the screen (docs/platforms.md, "A
    // new scale on Wayland: the ratio before the size"). The picture comes in the next frame, in
    // the window's device pixels then.
    const bool Blank = FFirstFrame;
    FFirstFrame = false;
    if (!Blank)
        FChain->BringUpToDate(*Buffer, FImage);
    const QRegion Damage = TakeDamage(Surface, Size, Blank);
    FChain->Attach(*Buffer, Surface);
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
    // A new scale reaches Qt before the window's new size (docs/platforms.md, "A new scale on
    // Wayland: the ratio before the size"): frames wait until the full-screen window has its
    // screen's size.
    if (FWindow.isFullScreen() && Platform->screen() &&
        OnCompositor != Platform->screen()->geometry().size())
        return true;
    // Qt 6.4 takes the new ratio before the window's new size on the compositor's side.
    return SizeAwaitsNewScale(FWindow, BufferSize());
}

QRegion TWaylandOutput::TakeDamage(wl_surface* Surface, QSize Size, bool Blank) {
    QRegion Damage = FSinceFrame;
    const qreal Ratio = FWindow.devicePixelRatioF();
    // A surface new to the output, or buffers of a new size or of a new ratio (the monitor given
    // another scale, its mode kept: the buffers keep their size in device pixels, and the
    // surface's pixels are the buffer's at another scale now): all of it is new to the
    // compositor.
    const bool NewScale = FScaleTeller.Tell(FWindow, Surface, Size);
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
