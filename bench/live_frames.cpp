// The frame floor: the least a run that shows its discs can cost. The floor's full-screen window
// and 10 ms precise timer, the same simulation, and its discs handed to the display server as
// leanly as its protocol allows, with no Qt painting:
// - on Wayland, shared-memory buffers of its own on the window's surface, made once and black
//   once; a frame is one attach, the discs' rectangles as damage, one frame callback and one
//   commit, and the next frame is made as soon as that callback comes (if a tick has painted
//   since), or by the next tick after it;
// - on X11, one image request of the discs' area per frame, at the screen's pace (as the
//   program: on a 60 Hz screen a frame carries two ticks).
// Elsewhere it shows nothing and says so. brimfall-live runs it beside the program.
//
//   brimfall-live-frames [--seconds N] [--kind K] [--colored 0|1] [--trace 0|1] [--radius R]
//                        [--mass M]
#include "Discs.h"
#include "LiveProbe.h"
#include "LiveRun.h"
#include "Picture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
#include <wayland-client.h>
#endif
#ifdef BRIMFALL_HAVE_X11_OUTPUT
#include <xcb/xcb.h>
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t OpaqueBlack = 0xff000000u;

struct TRect {
    int X = 0, Y = 0, W = 0, H = 0;
    bool Empty() const { return W <= 0 || H <= 0; }
    TRect United(const TRect& O) const {
        if (Empty())
            return O;
        if (O.Empty())
            return *this;
        const int L = std::min(X, O.X), T = std::min(Y, O.Y);
        return {L, T, std::max(X + W, O.X + O.W) - L, std::max(Y + H, O.Y + O.H) - T};
    }
};

/// Fills the pixels whose centres lie in Disc, clipped to Width x Height; gives the rectangle
/// it may have touched, and adds the pixels filled to Filled.
TRect FillDisc(std::uint32_t* Pixels, int Stride, int Width, int Height, const TDisc& Disc,
               long long& Filled) {
    int Left = Width, Right = -1, Top = Height, Bottom = -1;
    ForEachDiscRow(Disc, Width, Height, [&](int Row, int First, int Last) {
        std::fill(Pixels + std::size_t(Row) * Stride + First,
                  Pixels + std::size_t(Row) * Stride + Last + 1, Disc.Color);
        Filled += Last - First + 1;
        Left = std::min(Left, First);
        Right = std::max(Right, Last);
        Top = std::min(Top, Row);
        Bottom = std::max(Bottom, Row);
    });
    if (Right < Left)
        return {};
    return {Left, Top, Right - Left + 1, Bottom - Top + 1};
}

/// How a frame of discs reaches the display server.
class TFrames {
public:
    virtual ~TFrames() = default;
    /// The discs of one tick.
    virtual void Paint(const std::vector<TDisc>& Discs) = 0;
    /// The window's whole picture is wanted again (an exposure).
    virtual void Expose() = 0;
    /// The frames so far, and the least they had to carry.
    TFrameCounts Counts() const { return FCounter.Counts(); }

protected:
    TFrameCounter FCounter;
};

#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
// Its shm binding and buffers are its own rather than the Wayland output's (TShmBufferChain),
// so that a change to the program's output never changes the reference it is measured against.
class TWaylandFrames : public TFrames {
public:
    TWaylandFrames(QWidget& Window, wl_display* Display) : FWindow(Window), FDisplay(Display) {
        FBuffers.reserve(2);
        wl_event_queue* Queue = wl_display_create_queue(Display);
        auto* Wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(Display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(Wrapped), Queue);
        wl_registry* Registry = wl_display_get_registry(Wrapped);
        wl_proxy_wrapper_destroy(Wrapped);
        static const wl_registry_listener Listener = {
            [](void* Data, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t) {
                auto* Self = static_cast<TWaylandFrames*>(Data);
                if (!Self->FShm && std::strcmp(Interface, wl_shm_interface.name) == 0)
                    Self->FShm = static_cast<wl_shm*>(
                        wl_registry_bind(Registry, Name, &wl_shm_interface, 1));
            },
            [](void*, wl_registry*, uint32_t) {},
        };
        wl_registry_add_listener(Registry, &Listener, this);
        wl_display_roundtrip_queue(Display, Queue);
        wl_registry_destroy(Registry);
        // The buffers' releases and the frame callbacks come on the default queue, which Qt
        // reads and dispatches on this thread as each batch of events comes in: Qt wakes this
        // thread for every batch whichever queue it is for, and a frame waits for nothing more.
        if (FShm)
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(FShm), nullptr);
        wl_event_queue_destroy(Queue);
    }
    ~TWaylandFrames() override {
        if (FCallback)
            wl_callback_destroy(FCallback);
        for (TBuffer& B : FBuffers) {
            wl_buffer_destroy(B.Buffer);
            munmap(B.Pixels, B.Bytes);
        }
        if (FShm)
            wl_shm_destroy(FShm);
        wl_display_flush(FDisplay);
    }
    bool Usable() const { return FShm != nullptr; }

    void Paint(const std::vector<TDisc>& Discs) override {
        // Every disc so far, while a second buffer may still be made (it would lack them all).
        if (FBuffers.size() < 2)
            FAll.insert(FAll.end(), Discs.begin(), Discs.end());
        for (TBuffer& B : FBuffers)
            B.Lacks.insert(B.Lacks.end(), Discs.begin(), Discs.end());
        for (const TDisc& D : Discs) {
            FCounter.Add(D);
            const int L = static_cast<int>(std::floor(D.Cx - D.R)),
                      T = static_cast<int>(std::floor(D.Cy - D.R));
            const int S = static_cast<int>(std::ceil(2 * D.R)) + 1;
            FDamage.push_back({L, T, S, S});
        }
        Frame();
    }
    void Expose() override {
        FWhole = true;
        Frame();
    }

private:
    struct TBuffer {
        wl_buffer* Buffer = nullptr;
        std::uint32_t* Pixels = nullptr;
        std::size_t Bytes = 0;
        bool Busy = false;
        std::vector<TDisc> Lacks;
        TWaylandFrames* Owner = nullptr;
    };

    void Frame() {
        if (FCallback || (FDamage.empty() && !FWhole))
            return;
        QWindow* Handle = FWindow.windowHandle();
        if (!Handle || !Handle->isExposed())
            return;
        if (!FSurface) {
            FSurface = static_cast<wl_surface*>(
                QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface",
                                                                                    Handle));
            if (!FSurface)
                return;
            FWidth = static_cast<int>(FWindow.width() * FWindow.devicePixelRatioF());
            FHeight = static_cast<int>(FWindow.height() * FWindow.devicePixelRatioF());
            FCounter.SetSize(FWidth, FHeight);
        }
        TBuffer* Buffer = Free();
        if (!Buffer)
            return;
        long long Filled = 0;
        for (const TDisc& D : Buffer->Lacks)
            FillDisc(Buffer->Pixels, FWidth, FWidth, FHeight, D, Filled);
        Buffer->Lacks.clear();
        wl_surface_attach(FSurface, Buffer->Buffer, 0, 0);
        long long Damaged = 0;
        if (FWhole) {
            wl_surface_damage_buffer(FSurface, 0, 0, FWidth, FHeight);
            Damaged = static_cast<long long>(FWidth) * FHeight;
        } else {
            for (const TRect& R : FDamage) {
                wl_surface_damage_buffer(FSurface, R.X, R.Y, R.W, R.H);
                Damaged += static_cast<long long>(R.W) * R.H;
            }
        }
        FDamage.clear();
        FWhole = false;
        FCallback = wl_surface_frame(FSurface);
        static const wl_callback_listener Done = {[](void* Data, wl_callback* Callback, uint32_t) {
            auto* Self = static_cast<TWaylandFrames*>(Data);
            wl_callback_destroy(Callback);
            Self->FCallback = nullptr;
            Self->Frame();
        }};
        wl_callback_add_listener(FCallback, &Done, this);
        wl_surface_commit(FSurface);
        Buffer->Busy = true;
        FCounter.Sent(Filled * 4, Damaged);
        wl_display_flush(FDisplay);
    }

    /// A buffer the compositor does not hold; a second is made only while the first is held.
    TBuffer* Free() {
        for (TBuffer& B : FBuffers)
            if (!B.Busy)
                return &B;
        if (FBuffers.size() >= 2)
            return nullptr;
        TBuffer B;
        B.Bytes = std::size_t(FWidth) * FHeight * 4;
        const int Fd = memfd_create("brimfall-live-frames", MFD_CLOEXEC);
        if (Fd < 0)
            return nullptr;
        void* Pixels = ftruncate(Fd, off_t(B.Bytes)) == 0
                           ? mmap(nullptr, B.Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0)
                           : MAP_FAILED;
        if (Pixels == MAP_FAILED) {
            close(Fd);
            return nullptr;
        }
        B.Pixels = static_cast<std::uint32_t*>(Pixels);
        std::fill_n(B.Pixels, B.Bytes / 4, OpaqueBlack);
        wl_shm_pool* Pool = wl_shm_create_pool(FShm, Fd, int32_t(B.Bytes));
        B.Buffer =
            wl_shm_pool_create_buffer(Pool, 0, FWidth, FHeight, FWidth * 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(Pool);
        close(Fd);
        // Black: it lacks every disc so far.
        B.Lacks = FAll;
        FBuffers.push_back(std::move(B));
        TBuffer& Made = FBuffers.back();
        static const wl_buffer_listener Released = {[](void* Data, wl_buffer*) {
            auto* Buffer = static_cast<TBuffer*>(Data);
            Buffer->Busy = false;
            // A frame that waited for a buffer goes now.
            Buffer->Owner->Frame();
        }};
        Made.Owner = this;
        wl_buffer_add_listener(Made.Buffer, &Released, &Made);
        return &Made;
    }

    QWidget& FWindow;
    wl_display* FDisplay;
    wl_shm* FShm = nullptr;
    wl_surface* FSurface = nullptr;
    wl_callback* FCallback = nullptr;
    int FWidth = 0, FHeight = 0;
    // Two at most, and never moved once made (reserved in the constructor): the release
    // listener holds the address.
    std::vector<TBuffer> FBuffers;
    std::vector<TDisc> FAll;
    std::vector<TRect> FDamage;
    bool FWhole = true;
};
#endif

#ifdef BRIMFALL_HAVE_X11_OUTPUT
class TXcbFrames : public TFrames {
public:
    TXcbFrames(QWidget& Window, xcb_connection_t* Connection, int TicksPerFrame)
        : FWindow(Window), FConnection(Connection), FTicksPerFrame(TicksPerFrame) {
        const xcb_setup_t* Setup = xcb_get_setup(Connection);
        FScreenBlack = xcb_setup_roots_iterator(Setup).data->black_pixel;
    }
    ~TXcbFrames() override {
        if (FGc)
            xcb_free_gc(FConnection, FGc);
        if (FPixels)
            munmap(FPixels, FBytes);
        xcb_flush(FConnection);
    }

    void Paint(const std::vector<TDisc>& Discs) override {
        if (!Ready())
            return;
        long long Filled = 0;
        for (const TDisc& D : Discs) {
            FCounter.Add(D);
            const TRect Changed = FillDisc(FPixels, FWidth, FWidth, FHeight, D, Filled);
            FChanged = FChanged.United(Changed);
            FLit = FLit.United(Changed);
        }
        if (++FTicks < FTicksPerFrame || FChanged.Empty())
            return;
        FTicks = 0;
        // One request: the changed rows, each cut to the changed columns.
        FRows.resize(std::size_t(FChanged.W) * FChanged.H);
        for (int Y = 0; Y < FChanged.H; ++Y)
            std::memcpy(FRows.data() + std::size_t(Y) * FChanged.W,
                        FPixels + std::size_t(FChanged.Y + Y) * FWidth + FChanged.X,
                        std::size_t(FChanged.W) * 4);
        xcb_put_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FWindowId, FGc, uint16_t(FChanged.W),
                      uint16_t(FChanged.H), int16_t(FChanged.X), int16_t(FChanged.Y), 0, 24,
                      uint32_t(FRows.size() * 4), reinterpret_cast<const uint8_t*>(FRows.data()));
        xcb_flush(FConnection);
        FChanged = {};
        FCounter.Sent(static_cast<long long>(FRows.size()) * 4,
                      static_cast<long long>(FRows.size()));
    }
    void Expose() override {
        if (!Ready())
            return;
        // The picture is black but for the discs, which the next frame brings again.
        const xcb_rectangle_t All = {0, 0, uint16_t(FWidth), uint16_t(FHeight)};
        xcb_poly_fill_rectangle(FConnection, FWindowId, FGc, 1, &All);
        FChanged = FLit;
        xcb_flush(FConnection);
    }

private:
    bool Ready() {
        if (FGc)
            return true;
        FWindowId = static_cast<xcb_window_t>(FWindow.winId());
        FWidth = static_cast<int>(FWindow.width() * FWindow.devicePixelRatioF());
        FHeight = static_cast<int>(FWindow.height() * FWindow.devicePixelRatioF());
        FCounter.SetSize(FWidth, FHeight);
        FBytes = std::size_t(FWidth) * FHeight * 4;
        // Untouched zero pages: black, and memory only where the discs have been.
        void* Pixels =
            mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Pixels == MAP_FAILED)
            return false;
        FPixels = static_cast<std::uint32_t*>(Pixels);
        FGc = xcb_generate_id(FConnection);
        const uint32_t Values[] = {FScreenBlack, 0};
        xcb_create_gc(FConnection, FGc, FWindowId, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                      Values);
        return true;
    }

    QWidget& FWindow;
    xcb_connection_t* FConnection;
    int FTicksPerFrame;
    uint32_t FScreenBlack = 0;
    xcb_window_t FWindowId = 0;
    xcb_gcontext_t FGc = 0;
    std::uint32_t* FPixels = nullptr;
    std::size_t FBytes = 0;
    int FWidth = 0, FHeight = 0;
    int FTicks = 0;
    TRect FChanged, FLit;
    std::vector<std::uint32_t> FRows;
};
#endif

/// The way frames reach the display server Qt is on, for Window (which has its native window),
/// or null where there is none.
std::unique_ptr<TFrames> FramesFor(QWidget& Window) {
    QPlatformNativeInterface* Native = QGuiApplication::platformNativeInterface();
    const QString Platform = QGuiApplication::platformName();
    std::unique_ptr<TFrames> Frames;
#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
    if (Platform.startsWith(QLatin1String("wayland"))) {
        auto Wayland = std::make_unique<TWaylandFrames>(
            Window, static_cast<wl_display*>(Native->nativeResourceForIntegration("wl_display")));
        if (Wayland->Usable())
            Frames = std::move(Wayland);
    }
#endif
#ifdef BRIMFALL_HAVE_X11_OUTPUT
    if (Platform == QLatin1String("xcb")) {
        // The program's own pace on X11.
        const int TicksPerFrame =
            TPicture::TicksPerShow(QGuiApplication::primaryScreen()->refreshRate(), 10);
        Frames = std::make_unique<TXcbFrames>(
            Window,
            static_cast<xcb_connection_t*>(Native->nativeResourceForIntegration("connection")),
            TicksPerFrame);
    }
#endif
    (void)Window;
    (void)Native;
    (void)Platform;
    return Frames;
}

class TFramesWindow : public QWidget {
public:
    TFramesWindow(const TLiveOptions& Options, TLiveProbe& Probe)
        : FProbe(Probe), FRun(Options, PrimaryScreenSize()) {
        // Qt paints nothing of the window and keeps no backing store for it.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_StaticContents);
        setCursor(Qt::BlankCursor);
        FTimer.setInterval(10);
        FTimer.setTimerType(Qt::PreciseTimer);
        connect(&FTimer, &QTimer::timeout, this, &TFramesWindow::Tick);
    }

    TFrameCounts Counts() const { return FFrames ? FFrames->Counts() : TFrameCounts(); }
    /// Chooses the way to the display server once the window has its native window.
    bool Begin() {
        create();
        FFrames = FramesFor(*this);
        if (!FFrames)
            return false;
        FTimer.start();
        return true;
    }

protected:
    QPaintEngine* paintEngine() const override { return nullptr; }
    void paintEvent(QPaintEvent*) override {
        if (FFrames)
            FFrames->Expose();
    }

private:
    void Tick() {
        FProbe.Tick();
        const TTickPaint Paint = FRun.Step();
        // The program's discs, in device pixels.
        const auto Disc = [this](TPoint P, std::uint32_t Color) {
            return DiscAt(P, FRun.Settings().Radius, devicePixelRatioF(), Color);
        };
        FDiscs.clear();
        if (Paint.Erase)
            FDiscs.push_back(Disc(Paint.ErasePoint, OpaqueBlack));
        FDiscs.push_back(Disc(Paint.DrawPoint, OpaqueBlack |
                                                   std::uint32_t(RedOf(Paint.DrawColor)) << 16 |
                                                   std::uint32_t(GreenOf(Paint.DrawColor)) << 8 |
                                                   BlueOf(Paint.DrawColor)));
        FFrames->Paint(FDiscs);
    }

    TLiveProbe& FProbe;
    TLiveRun FRun;
    QTimer FTimer;
    std::vector<TDisc> FDiscs;
    std::unique_ptr<TFrames> FFrames;
};

} // namespace

int main(int Argc, char** Argv) {
    const TLiveOptions Options = ParseLiveOptions(Argc, Argv, 1, "brimfall-live-frames");
    QApplication App(Argc, Argv);
    TLiveProbe Probe;
    TFramesWindow Window(Options, Probe);
    if (!Window.Begin()) {
        std::fprintf(stderr, "brimfall-live-frames: no frame floor on the %s platform\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    Probe.CountFrames([&Window] { return Window.Counts(); });
    PrintResult(MeasureFullScreen(Window, Probe, Options.Seconds));
    return 0;
}
