#include "WaylandOutput.h"

#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include "Pixels.h"
#include "PlatformName.h"
#include "WaylandRatio.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

/// Frames the compositor may hold at once before the next waits for one of them: the one shown
/// and the one it is taking over. A compositor that copies a buffer lets it go at once, and one
/// serves the whole run (GNOME Shell); one that shows it from the client's memory lets it go
/// when the next is in (sway, KWin). A third, for one slow to let go, was made only at the
/// start of a run on sway, and cost 33 MB at 3840x2160; without it a frame waits for the
/// release, which comes right after the next commit.
constexpr std::size_t MostBuffers = 2;
/// Black with its alpha at full, as a pixel of the buffers (ARGB8888, native byte order).
constexpr std::uint32_t OpaqueBlack = 0xff000000u;
/// How long a frame callback may stay unanswered before frames go on without it (ms).
constexpr qint64 FrameCallbackLimit = 1000;
/// Beyond this many rectangles, a frame's damage is their bounding rectangle.
constexpr int MostDamageRects = 32;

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

/// One buffer of the chain: its shared pixels, whether the compositor still holds it, and what
/// it lacks of the picture.
struct TWaylandOutput::TBuffer {
    wl_buffer* Buffer = nullptr;
    void* Pixels = nullptr;
    std::size_t Bytes = 0;
    QSize Size;
    int Stride = 0;
    /// Held by the compositor since it was attached, until it says it has let go.
    bool Busy = false;
    /// Dropped while held: it goes once the compositor lets go.
    bool Dropped = false;
    /// Areas to copy from the picture, and areas to make black (these first).
    QRegion ToCopy;
    QRegion ToBlacken;
    /// The tiles that may hold anything but black, so that blackening skips the rest (which a
    /// new buffer has never written, and so costs no memory).
    TTileGrid Lit;
    TWaylandOutput* Owner = nullptr;

    ~TBuffer() {
        if (Buffer)
            wl_buffer_destroy(Buffer);
        if (Pixels)
            munmap(Pixels, Bytes);
    }
};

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
    : FWindow(Window), FDisplay(Display), FShm(Shm) {}

TWaylandOutput::~TWaylandOutput() {
    if (FFrameCallback)
        wl_callback_destroy(FFrameCallback);
    FBuffers.clear();
    wl_shm_destroy(FShm);
    wl_display_flush(FDisplay);
}

void TWaylandOutput::Show(const QImage& Image, const QRect& Area) {
    FImage = &Image;
    const QRect Inside = Area & Image.rect();
    if (Inside.isEmpty())
        return;
    if (FLit.Size() != Image.size())
        FLit.Reset(Image.size());
    FLit.Mark(Inside);
    for (const auto& Buffer : FBuffers)
        Buffer->ToCopy += Inside;
    FSinceFrame += Inside;
}

void TWaylandOutput::Blacken(const std::vector<QRect>& Areas) {
    QRegion Black;
    for (const QRect& Area : Areas)
        Black += Area;
    if (Black.isEmpty())
        return;
    for (const auto& Buffer : FBuffers) {
        Buffer->ToCopy -= Black;
        Buffer->ToBlacken += Black;
    }
    // Tiles wholly black again need no copying into a new buffer.
    for (const QRect& Area : Areas)
        FLit.UnmarkCovered(Area);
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
    if (FSinceFrame.isEmpty() || FFrameCallback)
        return;
    wl_surface* Surface = this->Surface();
    // Not shown yet, or no longer: the window's next exposure brings all of it.
    if (!Surface)
        return;
    // A new ratio the compositor gave the window and Qt holds queued for it comes first, so that
    // the frame is of the window's device pixels now; the new ratio may have made the frame.
    if (HandQueuedRatio(FWindow.windowHandle()) &&
        (FSinceFrame.isEmpty() || FFrameCallback || !(Surface = this->Surface())))
        return;
    const QSize Size = BufferSize();
    if (Size.isEmpty())
        return;
    TBuffer* Buffer = FreeBuffer(Size);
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
        BringUpToDate(*Buffer);

    QRegion Damage = FSinceFrame;
    // A surface new to the output, or buffers of a new size: all of it is new to the compositor.
    if (Blank || Surface != FSurface || Buffer->Size != FLastSize) {
        Damage = QRect(QPoint(0, 0), Size);
        TellBufferScale(Surface, Size);
    }
    if (Blank) {
        ++FCounts.BlankFrames;
    } else {
        FSurface = Surface;
        FLastSize = Buffer->Size;
        FSinceFrame = QRegion();
    }

    wl_surface_attach(Surface, Buffer->Buffer, 0, 0);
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
    FFrameCallback = wl_surface_frame(Surface);
    static const wl_callback_listener FrameListener = {&TWaylandOutput::FrameDone};
    wl_callback_add_listener(FFrameCallback, &FrameListener, this);
    FFrameAsked.start();
    wl_surface_commit(Surface);
    Buffer->Busy = true;
    ++FCounts.Frames;
    wl_display_flush(FDisplay);
}

void TWaylandOutput::TellBufferScale([[maybe_unused]] wl_surface* Surface,
                                     [[maybe_unused]] QSize Size) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // Qt 6.4 takes a new scale of the window's monitor for the window's ratio without telling
    // the surface (seen on sway: the output's scale from 2 to 1, the window's ratio 1, and no
    // set_buffer_scale, Qt's own window still at 2), and buffers of the new ratio would show at
    // the old scale. The surface is told here, with the first buffer of the new size: that
    // buffer's size over the window's size on the compositor's side, when it divides evenly.
    // Qt 6.5 and later tell the surface themselves, and may give it a viewport instead (a
    // fractional scale), which a buffer scale of the program's would upset.
    const QWindow* Handle = FWindow.windowHandle();
    if (!Handle || !Handle->handle() ||
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(Surface)) <
            WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        return;
    const QSize OnCompositor = Handle->handle()->geometry().size();
    if (OnCompositor.isEmpty())
        return;
    const int Scale = Size.width() / OnCompositor.width();
    if (Scale >= 1 && OnCompositor * Scale == Size)
        wl_surface_set_buffer_scale(Surface, Scale);
#endif
}

TWaylandOutput::TBuffer* TWaylandOutput::FreeBuffer(QSize Size) {
    // Buffers of another size are of no more use.
    for (const auto& Buffer : FBuffers)
        if (Buffer->Size != Size)
            Buffer->Dropped = true;
    RemoveDropped();
    for (const auto& Buffer : FBuffers)
        if (!Buffer->Busy && !Buffer->Dropped)
            return Buffer.get();
    if (FBuffers.size() >= MostBuffers)
        return nullptr;

    auto Made = std::make_unique<TBuffer>();
    Made->Owner = this;
    Made->Size = Size;
    Made->Stride = Size.width() * 4;
    Made->Bytes = std::size_t(Made->Stride) * std::size_t(Size.height());
    const int Fd = memfd_create("brimfall-frame", MFD_CLOEXEC);
    if (Fd < 0)
        return nullptr;
    if (ftruncate(Fd, off_t(Made->Bytes)) != 0) {
        close(Fd);
        return nullptr;
    }
    void* Pixels = mmap(nullptr, Made->Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (Pixels == MAP_FAILED) {
        close(Fd);
        return nullptr;
    }
    Made->Pixels = Pixels;
    // Opaque black all over: every pixel the compositor gets has its alpha at full.
    std::fill_n(static_cast<std::uint32_t*>(Pixels), Made->Bytes / 4, OpaqueBlack);
    wl_shm_pool* Pool = wl_shm_create_pool(FShm, Fd, int32_t(Made->Bytes));
    Made->Buffer = wl_shm_pool_create_buffer(Pool, 0, Size.width(), Size.height(), Made->Stride,
                                             WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(Pool);
    close(Fd);
    static const wl_buffer_listener ReleaseListener = {&TWaylandOutput::BufferReleased};
    wl_buffer_add_listener(Made->Buffer, &ReleaseListener, Made.get());
    Made->Lit.Reset(Size);
    // Black from the start: it lacks only what the picture may have lit.
    if (FLit.Size() == Size)
        for (const QRect& Area : FLit.MarkedAreas())
            Made->ToCopy += Area;
    ++FCounts.BuffersMade;
    FCounts.BuffersMadeThisSize = Size == FMadeSize ? FCounts.BuffersMadeThisSize + 1 : 1;
    FMadeSize = Size;
    FBuffers.push_back(std::move(Made));
    FCounts.Buffers = int(FBuffers.size());
    return FBuffers.back().get();
}

void TWaylandOutput::BringUpToDate(TBuffer& Buffer) {
    auto* Pixels = static_cast<uchar*>(Buffer.Pixels);
    const QRect Whole(QPoint(0, 0), Buffer.Size);
    // Black first: an area shown after it was blackened is in ToCopy again.
    for (const QRect& Area : Buffer.ToBlacken) {
        Buffer.Lit.Visit(Area & Whole, [&](const QRect& Part, bool Lit) {
            if (!Lit)
                return;
            for (int Y = Part.top(); Y <= Part.bottom(); ++Y)
                std::fill_n(reinterpret_cast<std::uint32_t*>(Pixels + qsizetype(Y) * Buffer.Stride +
                                                             Part.left() * 4),
                            Part.width(), OpaqueBlack);
            FCounts.PixelsWritten += qint64(Part.width()) * Part.height();
        });
    }
    Buffer.ToBlacken = QRegion();
    if (FImage && FImage->size() == Buffer.Size) {
        for (const QRect& Area : Buffer.ToCopy) {
            const QRect Inside = Area & Whole;
            if (Inside.isEmpty())
                continue;
            // The picture's never-painted pixels are zero bytes, alpha included: each pixel
            // goes with its alpha at full.
            for (int Y = Inside.top(); Y <= Inside.bottom(); ++Y) {
                const auto* From =
                    reinterpret_cast<const std::uint32_t*>(FImage->constScanLine(Y)) +
                    Inside.left();
                auto* To = reinterpret_cast<std::uint32_t*>(Pixels + qsizetype(Y) * Buffer.Stride) +
                           Inside.left();
                std::transform(From, From + Inside.width(), To,
                               [](std::uint32_t Pixel) { return Pixel | OpaqueBlack; });
            }
            FCounts.PixelsWritten += qint64(Inside.width()) * Inside.height();
            Buffer.Lit.Mark(Inside);
        }
    }
    Buffer.ToCopy = QRegion();
}

void TWaylandOutput::RemoveDropped() {
    FBuffers.erase(
        std::remove_if(FBuffers.begin(), FBuffers.end(),
                       [](const auto& Buffer) { return Buffer->Dropped && !Buffer->Busy; }),
        FBuffers.end());
    FCounts.Buffers = int(FBuffers.size());
}

void TWaylandOutput::BufferReleased(void* Data, wl_buffer*) {
    auto* Buffer = static_cast<TBuffer*>(Data);
    Buffer->Busy = false;
    TWaylandOutput* Output = Buffer->Owner;
    if (Buffer->Dropped)
        Output->RemoveDropped();
    if (!Output->FSinceFrame.isEmpty())
        Output->Schedule();
}

void TWaylandOutput::FrameDone(void* Data, wl_callback* Callback, uint32_t) {
    auto* Output = static_cast<TWaylandOutput*>(Data);
    wl_callback_destroy(Callback);
    if (Output->FFrameCallback == Callback)
        Output->FFrameCallback = nullptr;
    if (!Output->FSinceFrame.isEmpty())
        Output->Schedule();
}
