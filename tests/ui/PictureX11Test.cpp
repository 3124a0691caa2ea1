// The simulation window on a real X server (Xvfb), where its changes go straight to the server
// instead of through Qt's repaint: what the server shows must be the window's picture at every
// moment, also after another window covered it and after Delete. What the server holds is read by
// another client on a connection of its own, in device pixels, as a screenshot tool would.
#include "Globals.h"
#include "mainWin.h"
#include "paramWin.h"
#include "x11/Resend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <xcb/damage.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace {

const QRect Area(0, 0, 640, 480);

/// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

/// Another client of the X server, with a connection of its own: what it reads is what the
/// server holds, whatever the program has not yet sent on its own connection.
class TOtherClient {
public:
    TOtherClient() : FConnection(xcb_connect(nullptr, nullptr)) {}
    ~TOtherClient() { xcb_disconnect(FConnection); }
    TOtherClient(const TOtherClient&) = delete;
    TOtherClient& operator=(const TOtherClient&) = delete;

    /// The device pixels of Window's top left Size on the server, as RGB32; null when they
    /// cannot be read.
    QImage Read(xcb_window_t Window, QSize Size) const {
        const auto Cookie =
            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, Window, 0, 0,
                          std::uint16_t(Size.width()), std::uint16_t(Size.height()), ~0u);
        xcb_get_image_reply_t* Reply = xcb_get_image_reply(FConnection, Cookie, nullptr);
        if (!Reply)
            return QImage();
        int Bits = 0;
        int Pad = 32;
        for (auto Formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(FConnection));
             Formats.rem; xcb_format_next(&Formats))
            if (Formats.data->depth == Reply->depth) {
                Bits = Formats.data->bits_per_pixel;
                Pad = Formats.data->scanline_pad;
            }
        const qsizetype Stride = (qsizetype(Size.width()) * Bits + Pad - 1) / Pad * Pad / 8;
        QImage Image;
        if (Bits == 32 && Reply->depth == 24)
            Image = QImage(xcb_get_image_data(Reply), Size.width(), Size.height(), Stride,
                           QImage::Format_RGB32)
                        .copy();
        else if (Bits == 16 && Reply->depth == 16)
            Image = QImage(xcb_get_image_data(Reply), Size.width(), Size.height(), Stride,
                           QImage::Format_RGB16)
                        .convertToFormat(QImage::Format_RGB32);
        std::free(Reply);
        return Image;
    }

    /// The device pixels of Window's native window on the server now, as RGB32.
    QImage Read(TmainFrm& Window) const {
        const auto Native = xcb_window_t(Window.winId());
        xcb_get_geometry_reply_t* Geometry =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, Native), nullptr);
        if (!Geometry)
            return QImage();
        // Only what lies on the screen can be read: a full-screen window at a fractional scale
        // may reach a pixel beyond it.
        const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const QSize Size(std::min(int(Geometry->width), Screen->width_in_pixels - Geometry->x),
                         std::min(int(Geometry->height), Screen->height_in_pixels - Geometry->y));
        std::free(Geometry);
        return Read(Native, Size);
    }

    /// Gives Window's native window the size Size (device pixels), as a window manager does:
    /// the program learns of it from the server.
    void Resize(TmainFrm& Window, QSize Size) const {
        const std::uint32_t Values[] = {std::uint32_t(Size.width()), std::uint32_t(Size.height())};
        xcb_configure_window(FConnection, xcb_window_t(Window.winId()),
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, Values);
        // A round trip: the server has handled the request before this connection closes.
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    /// What the server holds for the client whose resources start at Base: how many
    /// resources of every kind (windows, graphics contexts, pixmaps...), and its pixmaps' bytes.
    std::pair<std::uint64_t, std::uint64_t> Holdings(std::uint32_t Base) const {
        std::uint64_t Resources = 0;
        std::uint64_t Bytes = 0;
        if (auto* Reply = xcb_res_query_client_resources_reply(
                FConnection, xcb_res_query_client_resources(FConnection, Base), nullptr)) {
            for (auto Types = xcb_res_query_client_resources_types_iterator(Reply); Types.rem;
                 xcb_res_type_next(&Types))
                Resources += Types.data->count;
            std::free(Reply);
        }
        if (auto* Reply = xcb_res_query_client_pixmap_bytes_reply(
                FConnection, xcb_res_query_client_pixmap_bytes(FConnection, Base), nullptr)) {
            Bytes = (std::uint64_t(Reply->bytes_overflow) << 32) + Reply->bytes;
            std::free(Reply);
        }
        return {Resources, Bytes};
    }

private:
    xcb_connection_t* FConnection;
};

/// How far a colour on the server may lie from the picture's: none on a 24-bit server, where the
/// window's pixels are the picture's; 5 or 6 bits of each colour kept on a 16-bit one.
int Tolerance() {
    return QGuiApplication::primaryScreen()->depth() >= 24 ? 0 : 8;
}

/// Whether the server's Server shows the picture Picture: the same colours, within Tolerance(),
/// in every pixel of the window. (At a fractional scale the picture may reach half a pixel past
/// the window, never fall short of it.)
bool Same(const QImage& Server, const QImage& Picture) {
    if (Server.isNull() || Picture.width() < Server.width() || Picture.height() < Server.height())
        return false;
    const QImage& A = Server;
    const QImage B = Picture.copy(Server.rect());
    const int Limit = Tolerance();
    for (int Y = 0; Y < A.height(); ++Y) {
        const auto* Left = reinterpret_cast<const QRgb*>(A.constScanLine(Y));
        const auto* Right = reinterpret_cast<const QRgb*>(B.constScanLine(Y));
        for (int X = 0; X < A.width(); ++X)
            if (std::abs(qRed(Left[X]) - qRed(Right[X])) > Limit ||
                std::abs(qGreen(Left[X]) - qGreen(Right[X])) > Limit ||
                std::abs(qBlue(Left[X]) - qBlue(Right[X])) > Limit)
                return false;
    }
    return true;
}

/// What the X server holds in the window now, after everything the program has sent.
QImage OnServer(TmainFrm& Window) {
    QGuiApplication::sync();
    return TOtherClient().Read(Window);
}

/// Whether the server shows the window's picture, waiting up to ten seconds for the window's
/// activation and repaints (a busy machine may take seconds; a picture that never arrives fails).
bool ServerShowsPicture(TmainFrm& Window) {
    const TOtherClient Other;
    QElapsedTimer Waited;
    Waited.start();
    while (true) {
        // The picture as it is now: the window's late first activation adds the field's marker.
        QApplication::processEvents();
        const QImage Expected = Window.Canvas().convertToFormat(QImage::Format_RGB32);
        if (Same(Other.Read(Window), Expected))
            return true;
        if (Waited.elapsed() > 10000)
            return false;
        QTest::qWait(20);
    }
}

/// Whether the server comes to show the window's picture while the program does nothing at all:
/// no event processed, nothing sent on its connection but what it has sent already. Another
/// client's requests may be served before what the program sent last: it reads for up to five
/// seconds.
bool ServerComesToShowPicture(TmainFrm& Window) {
    const QImage Expected = Window.Canvas().convertToFormat(QImage::Format_RGB32);
    const TOtherClient Other;
    QElapsedTimer Waited;
    Waited.start();
    while (!Same(Other.Read(Window), Expected)) {
        if (Waited.elapsed() > 5000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

/// Another client that watches what is drawn into a window, as a compositor does through a
/// damage object: every drawing request the server handles is reported with its rectangle.
class TDamageWatch {
public:
    explicit TDamageWatch(xcb_window_t Window) : FConnection(xcb_connect(nullptr, nullptr)) {
        const xcb_query_extension_reply_t* Damage =
            xcb_get_extension_data(FConnection, &xcb_damage_id);
        if (!Damage || !Damage->present)
            return;
        FFirstEvent = Damage->first_event;
        std::free(xcb_damage_query_version_reply(
            FConnection, xcb_damage_query_version(FConnection, 1, 1), nullptr));
        FDamage = xcb_generate_id(FConnection);
        xcb_damage_create(FConnection, FDamage, Window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        Roundtrip();
    }
    ~TDamageWatch() { xcb_disconnect(FConnection); }
    TDamageWatch(const TDamageWatch&) = delete;
    TDamageWatch& operator=(const TDamageWatch&) = delete;

    bool Watching() const { return FDamage != 0; }

    /// The rectangles drawn (device pixels) since the last call, once the server has handled
    /// everything the program has sent.
    std::vector<QRect> Drawn() {
        QGuiApplication::sync();
        Roundtrip();
        std::vector<QRect> Rects;
        while (xcb_generic_event_t* Event = xcb_poll_for_event(FConnection)) {
            if ((Event->response_type & 0x7f) == FFirstEvent + XCB_DAMAGE_NOTIFY) {
                const auto* Notify = reinterpret_cast<xcb_damage_notify_event_t*>(Event);
                Rects.emplace_back(Notify->area.x, Notify->area.y, Notify->area.width,
                                   Notify->area.height);
            }
            std::free(Event);
        }
        return Rects;
    }

private:
    void Roundtrip() {
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    xcb_connection_t* FConnection;
    std::uint8_t FFirstEvent = 0;
    xcb_damage_damage_t FDamage = 0;
};

QRegion Covered(const std::vector<QRect>& Rects) {
    QRegion Region;
    for (const QRect& Rect : Rects)
        Region += Rect;
    return Region;
}

bool AllBlack(const QImage& Image) {
    if (Image.isNull())
        return false;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if ((Image.pixel(X, Y) & RGB_MASK) != 0)
                return false;
    return true;
}

/// The attractive source's ring and a coloured trace of discs of radius Radius, Escape closing.
void TraceSettings(int Radius) {
    Settings = TSettings();
    Settings.PotKind = pkAttractive;
    Settings.Colored = true;
    Settings.LeaveTrace = true;
    Settings.CloseOnEsc = true;
    Settings.Radius = Radius;
}

/// A shown run window with a field marker and a coloured trace of Ticks ticks, driven by the
/// test instead of its timer.
class X11Picture : public ::testing::Test {
protected:
    void SetUp() override {
        TraceSettings(6);
        Window = std::make_unique<TmainFrm>(nullptr, Area);
        Window->tmr->stop();
        Settings.Mass = 10000;
        Window->installEventFilter(&Paints);
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->State().FPosition = MakeVector(200, 150);
        Window->State().FVelocity = MakeVector(3, 1.5);
    }

    void RunTicks(int Ticks) {
        for (int I = 0; I < Ticks; ++I) {
            Window->tmrTimer();
            QApplication::processEvents();
        }
    }

    /// Shows another window over part of the run window, then takes it away again.
    void CoverAndUncover() {
        QWidget Cover;
        Cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        Cover.setGeometry(150, 100, 250, 200);
        QPalette Red = Cover.palette();
        Red.setColor(QPalette::Window, Qt::red);
        Cover.setPalette(Red);
        Cover.setAutoFillBackground(true);
        Cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Cover));
        QTest::qWait(50);
        Cover.hide();
    }

    TPaintCounter Paints;
    std::unique_ptr<TmainFrm> Window;
};

TEST_F(X11Picture, TicksReachTheServerWithoutRepaints) {
    ASSERT_TRUE(ServerShowsPicture(*Window));
    const int PaintsBefore = Paints.Count;

    RunTicks(80);

    EXPECT_EQ(Paints.Count, PaintsBefore);
    EXPECT_TRUE(ServerShowsPicture(*Window));
}

TEST_F(X11Picture, CoveredPartComesBackWithTheTrace) {
    RunTicks(80);
    CoverAndUncover();
    EXPECT_TRUE(ServerShowsPicture(*Window));
}

TEST_F(X11Picture, DeleteBlackensTheScreenAndItStaysBlackWhenUncovered) {
    RunTicks(80);
    // Qt's own copy of the window now holds the trace too.
    CoverAndUncover();
    ASSERT_TRUE(ServerShowsPicture(*Window));

    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_TRUE(ServerShowsPicture(*Window));
    EXPECT_TRUE(AllBlack(OnServer(*Window)));

    CoverAndUncover();
    EXPECT_TRUE(ServerShowsPicture(*Window));
    EXPECT_TRUE(AllBlack(OnServer(*Window)));

    // The trace starts again and reaches the server.
    RunTicks(10);
    EXPECT_FALSE(AllBlack(Window->Canvas()));
    EXPECT_TRUE(ServerShowsPicture(*Window));
}

// The window shrinks and grows back during a run, as when the screen's resolution changes: the
// server shows the picture at each size, and nothing of the trace beyond the smaller size comes
// back in the area regained.
TEST_F(X11Picture, ASizeChangeLeavesNothingStaleOnTheServer) {
    RunTicks(80);
    ASSERT_TRUE(ServerShowsPicture(*Window));
    const QSize Small(320, 240);
    const auto ResizeTo = [this](QSize Size) {
        Window->resize(Size);
        return QTest::qWaitFor(
            [&] {
                return Window->ScreenSize().W == Size.width() &&
                       Window->ScreenSize().H == Size.height();
            },
            10000);
    };

    ASSERT_TRUE(ResizeTo(Small));
    RunTicks(20);
    EXPECT_TRUE(ServerShowsPicture(*Window));
    ASSERT_TRUE(ResizeTo(Area.size()));

    EXPECT_TRUE(ServerShowsPicture(*Window));
    // Beyond the smaller size only the ring at the restored centre is lit (device pixels).
    const QImage Server = OnServer(*Window);
    const double Ratio = Window->Canvas().devicePixelRatio();
    const auto Device = [Ratio](int Logical) {
        return int(std::floor(Logical * Ratio));
    };
    const QRect Ring(QPoint(Device(Area.width() / 2 - CoreRadius) - 1,
                            Device(Area.height() / 2 - CoreRadius) - 1),
                     QPoint(Device(Area.width() / 2 + CoreRadius) + 1,
                            Device(Area.height() / 2 + CoreRadius) + 1));
    int Stale = 0;
    for (int Y = 0; Y < Server.height(); ++Y)
        for (int X = 0; X < Server.width(); ++X)
            if ((X >= Device(Small.width()) || Y >= Device(Small.height())) && !Ring.contains(X, Y))
                Stale += (Server.pixel(X, Y) & RGB_MASK) != 0;
    EXPECT_EQ(Stale, 0);
}

// A size change between two frames, made from outside as a window manager makes it when the
// screen's resolution changes: what the ticks since the last frame painted reaches the server
// with the new size. The server keeps the window's pixels where it had them, and Qt repaints only
// the area the window gains (the window has static contents): nothing else brings those ticks'
// discs there.
TEST_F(X11Picture, WhatTheTicksSinceTheLastFramePaintedIsShownAtTheNewSize) {
    ASSERT_TRUE(ServerShowsPicture(*Window));
    const int TicksPerFrame =
        TPicture::TicksPerShow(Window->screen()->refreshRate(), Window->tmr->interval());
    ASSERT_GT(TicksPerFrame, 1) << "every tick is a frame of its own: nothing waits for one";
    // The first ticks of the run, all of its first frame but the last: the discs they paint on
    // the black are the picture's alone.
    RunTicks(TicksPerFrame - 1);
    ASSERT_FALSE(Same(OnServer(*Window), Window->Canvas().convertToFormat(QImage::Format_RGB32)));

    // Larger in both dimensions, so that all that was painted stays inside.
    const QSize Larger = Area.size() + QSize(40, 30);
    TOtherClient().Resize(*Window, Larger * Window->devicePixelRatio());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Window->ScreenSize().W == Larger.width() &&
                   Window->ScreenSize().H == Larger.height();
        },
        10000));

    EXPECT_TRUE(ServerShowsPicture(*Window));
}

// A frame, and Delete's black, reach the server by themselves: another client reads them while
// the program does nothing else that would send what it holds back.
TEST_F(X11Picture, AFrameAndADeleteReachTheServerWithNothingElseSent) {
    RunTicks(80);
    ASSERT_TRUE(ServerShowsPicture(*Window));

    // The ticks of one frame, then nothing.
    const int TicksPerFrame =
        TPicture::TicksPerShow(Window->screen()->refreshRate(), Window->tmr->interval());
    for (int I = 0; I < TicksPerFrame; ++I)
        Window->tmrTimer();
    EXPECT_TRUE(ServerComesToShowPicture(*Window));

    QKeyEvent Delete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(Window.get(), &Delete);
    ASSERT_TRUE(AllBlack(Window->Canvas()));
    EXPECT_TRUE(ServerComesToShowPicture(*Window));
}

/// Whether, after the large update Large, the discs of the next frame are drawn into the window
/// once more a moment later (so that a compositor that lost them in the large update's damage
/// gets them again), once; and whether after the ticks of a few frames alone nothing is drawn
/// again.
void ExpectOnlyWhatFollowsALargeUpdateSentAgain(TmainFrm& Window,
                                                const std::function<void()>& Large) {
    const auto Settle = [] {
        QTest::qWait(int(3 * TResend::FollowTime.count()));
    };
    const int TicksPerFrame =
        TPicture::TicksPerShow(Window.screen()->refreshRate(), Window.tmr->interval());
    const auto Frames = [&](int Count) {
        for (int I = 0; I < Count * TicksPerFrame; ++I)
            Window.tmrTimer();
    };
    Frames(40);
    Settle();
    TDamageWatch Watch(xcb_window_t(Window.winId()));
    ASSERT_TRUE(Watch.Watching()) << "the X server has no DAMAGE extension";

    Frames(3);
    ASSERT_FALSE(Watch.Drawn().empty());
    Settle();
    EXPECT_EQ(Covered(Watch.Drawn()), QRegion()) << "drawn again after ticks alone";

    Large();
    ASSERT_FALSE(Watch.Drawn().empty());
    // The next frame comes within the time the output waits: nothing of it is sent again yet.
    Frames(1);
    const QRegion Next = Covered(Watch.Drawn());
    ASSERT_FALSE(Next.isEmpty());
    Settle();
    const QRegion Again = Covered(Watch.Drawn());
    EXPECT_EQ(Next - Again, QRegion()) << "not drawn again";
    EXPECT_EQ(Again - Next.boundingRect(), QRegion()) << "drawn again beyond the frame's discs";
    Settle();
    EXPECT_EQ(Covered(Watch.Drawn()), QRegion()) << "drawn more than once again";
    EXPECT_TRUE(ServerShowsPicture(Window));
}

TEST_F(X11Picture, WhatFollowsADeleteIsSentAgainOnce) {
    ExpectOnlyWhatFollowsALargeUpdateSentAgain(*Window, [this] {
        QKeyEvent Delete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(Window.get(), &Delete);
    });
}

TEST_F(X11Picture, WhatFollowsAnExposureIsSentAgainOnce) {
    ExpectOnlyWhatFollowsALargeUpdateSentAgain(*Window, [this] {
        const int Before = Paints.Count;
        CoverAndUncover();
        // The exposure reaches the program, which draws the uncovered part.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Paints.Count > Before; }, 10000));
    });
}

// An X server sends no answer to a window's frames, so there is none to wait for: a closed run
// window goes at once.
TEST_F(X11Picture, AClosedRunWindowGoesAtOnce) {
    RunTicks(10);
    EXPECT_TRUE(Window->close());
    EXPECT_FALSE(Window->isVisible());
}

// The largest changes a run sends: a disc of the largest radius, and the whole window exposed at
// once. On a 4K screen at scale 2 whose server takes only its smallest requests (no BIG-REQUESTS,
// ctest -R ui.x11_4k) they reach the server whole, and the program's connection survives them.
/// Sets the desktop's scale as GNOME does on Xorg (gsd-xsettings: Xft/DPI 96 times the scale, in
/// 1024ths), through the X settings daemon that scripts/with-xsettings started; false when there
/// is none.
bool SetXSettingsScale(int Scale) {
    QFile Conf(qEnvironmentVariable("BRIMFALL_XSETTINGS"));
    const pid_t Daemon = pid_t(qEnvironmentVariableIntValue("BRIMFALL_XSETTINGS_PID"));
    return Daemon > 0 && Conf.open(QIODevice::WriteOnly) &&
           Conf.write(QByteArray("Xft/DPI ") + QByteArray::number(96 * 1024 * Scale) + '\n') > 0 &&
           Conf.flush() && kill(Daemon, SIGHUP) == 0;
}

// GNOME on Xorg gives the desktop another scale through its X settings (Xft/DPI), which Qt 6
// follows while the program runs: the run window's ratio changes, its size in device pixels
// kept (the screen's mode does not change). The server shows the run's picture at the new ratio
// each time, the trace going on.
TEST(X11Settings, ANewScaleInTheDesktopsXSettingsIsShownAtTheNewRatio) {
    TraceSettings(6);
    auto Window = std::make_unique<TmainFrm>();
    Window->tmr->stop();
    Settings.Mass = 10000;
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    const QSize Mode = Window->Canvas().size();
    Window->State().FPosition = MakeVector(200, 150);
    Window->State().FVelocity = MakeVector(3, 1.5);
    // Several ticks may go to one showing: the ticks end on one that shows what they painted.
    const int PerShow =
        TPicture::TicksPerShow(Window->screen()->refreshRate(), Window->tmr->interval());
    int Ticked = 0;
    const auto Tick = [&] {
        Window->tmrTimer();
        ++Ticked;
    };
    const auto RunTicks = [&](int Ticks) {
        for (int I = 0; I < Ticks || Ticked % PerShow != 0; ++I) {
            Tick();
            QApplication::processEvents();
        }
    };
    RunTicks(40);
    ASSERT_TRUE(ServerShowsPicture(*Window));

    for (const int Scale : {2, 1}) {
        ASSERT_TRUE(SetXSettingsScale(Scale)) << "no X settings daemon: scripts/with-xsettings";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (Window->Canvas().devicePixelRatio() == Scale && Window->Canvas().size() == Mode)
                    return true;
                Tick();
                return false;
            },
            10000))
            << "at scale " << Scale << " the picture is " << Window->Canvas().width() << "x"
            << Window->Canvas().height() << " at " << Window->Canvas().devicePixelRatio()
            << ", the window at " << Window->devicePixelRatioF();
        RunTicks(40);
        // The picture's count of ticks to a showing may start again with its new size: one
        // more tick shows what the last ones painted.
        bool Shown = ServerShowsPicture(*Window);
        for (int I = 1; I < PerShow && !Shown; ++I) {
            Tick();
            Shown = ServerShowsPicture(*Window);
        }
        EXPECT_TRUE(Shown) << "at scale " << Scale;
    }
}

TEST(X11LargestChanges, TheLargestDiscAndAWholeExposureReachTheServer) {
    TraceSettings(999);
    TmainFrm Window;
    Window.tmr->stop();
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    ASSERT_TRUE(ServerShowsPicture(Window));

    Window.State().FPosition =
        MakeVector(Window.ScreenSize().W / 2.0 + 100, Window.ScreenSize().H / 2.0);
    Window.State().FVelocity = MakeVector(1, 0);
    const int TicksPerFrame =
        TPicture::TicksPerShow(Window.screen()->refreshRate(), Window.tmr->interval());
    for (int I = 0; I < TicksPerFrame; ++I)
        Window.tmrTimer();
    // The disc covers the middle of the screen.
    const QImage& Canvas = Window.Canvas();
    ASSERT_NE(Canvas.pixel(Canvas.width() / 2 + 300, Canvas.height() / 2) & RGB_MASK, 0u);
    EXPECT_TRUE(ServerShowsPicture(Window));

    // Another window over all of it, taken away again.
    {
        QWidget Cover;
        Cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        Cover.setGeometry(Window.geometry());
        Cover.setAutoFillBackground(true);
        Cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Cover));
        QTest::qWait(50);
    }
    EXPECT_TRUE(ServerShowsPicture(Window));

    QTest::keyClick(&Window, Qt::Key_Delete);
    EXPECT_TRUE(ServerShowsPicture(Window));
    EXPECT_TRUE(AllBlack(OnServer(Window)));
}

/// Sets the root window's work area (_NET_WORKAREA, device pixels) as a window manager does for
/// a panel that reserves a strip of the screen.
void SetWorkArea(const QRect& Area) {
    auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* Connection = X11->connection();
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
    const char Name[] = "_NET_WORKAREA";
    xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 0, sizeof(Name) - 1, Name), nullptr);
    ASSERT_NE(Atom, nullptr);
    const std::uint32_t Values[] = {std::uint32_t(Area.x()), std::uint32_t(Area.y()),
                                    std::uint32_t(Area.width()), std::uint32_t(Area.height())};
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Screen->root, Atom->atom,
                        XCB_ATOM_CARDINAL, 32, 4, Values);
    std::free(Atom);
    xcb_flush(Connection);
}

// A panel along the bottom of the screen: the dialog the screen no longer holds whole comes back
// onto the area the panel leaves free, not under the panel.
TEST(X11Dialog, ComesBackAbovePanel) {
    QScreen* Screen = QGuiApplication::primaryScreen();
    const QRect Whole = Screen->geometry();
    const qreal S = Screen->devicePixelRatio();
    const QSize Device = (QSizeF(Whole.size()) * S).toSize();
    SetWorkArea(QRect(0, 0, Device.width(), Device.height() - int(std::lround(48 * S))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Screen->availableGeometry() != Whole; }, 5000))
        << "Qt did not take the work area";
    const QRect Free = Screen->availableGeometry();
    ASSERT_TRUE(Whole.contains(Free) && Free.bottom() < Whole.bottom());

    TparamFrm Dlg;
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    // Its lower part off the screen, as a smaller screen left it.
    const QPoint Low(40, Whole.bottom() - Dlg.frameGeometry().height() / 2);
    Dlg.move(Low);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().topLeft() == Low; }));
    Dlg.KeepOnScreen();

    ASSERT_TRUE(QTest::qWaitFor([&] { return Free.contains(Dlg.frameGeometry()); }))
        << Dlg.frameGeometry().y() << "+" << Dlg.frameGeometry().height() << " is not above "
        << Free.bottom() + 1;
    EXPECT_EQ(Dlg.frameGeometry().bottom(), Free.bottom());
    SetWorkArea(QRect(QPoint(0, 0), Device));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Screen->availableGeometry() == Whole; }, 5000));
}

/// What the X server holds for this program, once it has handled everything the program sent.
std::pair<std::uint64_t, std::uint64_t> ProgramOnServer() {
    QGuiApplication::sync();
    auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return TOtherClient().Holdings(xcb_get_setup(X11->connection())->resource_id_base);
}

/// The program's resident memory, in bytes.
std::uint64_t ResidentBytes() {
    std::uint64_t Pages = 0;
    std::uint64_t Resident = 0;
    if (std::FILE* Statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(Statm, "%lu %lu", &Pages, &Resident) != 2)
            Resident = 0;
        std::fclose(Statm);
    }
    return Resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}

// Runs one after another in one session leave nothing behind: after 50 runs, each painting all
// of its picture and pressing Delete, the X server holds no more for the program, and the
// program's resident memory has not grown, beyond what the first run left. (Each run's picture
// is 2 MB painted twice: leaking it would add 190 MB. Under AddressSanitizer, run it without the
// quarantine of freed memory: ctest -R ui.x11_many_runs.)
TEST(X11ManyRuns, FiftyRunsWithDeletesLeaveNothingBehind) {
    TraceSettings(999);
    const auto OneRun = [] {
        TmainFrm Window;
        Window.tmr->stop();
        Window.show();
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        for (int Part = 0; Part < 2; ++Part) {
            for (int I = 0; I < 4; ++I)
                Window.tmrTimer();
            ASSERT_TRUE(ServerShowsPicture(Window));
            QTest::keyClick(&Window, Qt::Key_Delete);
        }
        ASSERT_TRUE(ServerShowsPicture(Window));
        Window.close();
    };
    const auto Settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    OneRun();
    Settle();
    const auto ServerAfterOne = ProgramOnServer();
    const std::uint64_t MemoryAfterOne = ResidentBytes();

    for (int Run = 1; Run < 50; ++Run) {
        OneRun();
        Settle();
    }

    const auto ServerAfterAll = ProgramOnServer();
    EXPECT_LE(ServerAfterAll.first, ServerAfterOne.first + 5) << "resources on the server";
    EXPECT_LE(ServerAfterAll.second, ServerAfterOne.second + 1'000'000) << "pixmap bytes";
    EXPECT_LE(ResidentBytes(), MemoryAfterOne + 20'000'000) << "resident memory";
    std::printf("after one run: %lu resources, %lu pixmap bytes, %lu resident bytes\n"
                "after fifty:   %lu resources, %lu pixmap bytes, %lu resident bytes\n",
                ServerAfterOne.first, ServerAfterOne.second, MemoryAfterOne, ServerAfterAll.first,
                ServerAfterAll.second, ResidentBytes());
}

} // namespace

int main(int Argc, char** Argv) {
    ::testing::InitGoogleTest(&Argc, Argv);
    QApplication App(Argc, Argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "these tests need an X server (scripts/with-xvfb runs one)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
