// How the two windows meet the desktop: the dialog's kind of window, the keys that always end a
// run, a run window destroyed by another program, the field marker at any scale, and a run whose
// window changes its size. These cases run again at scale 1.5 and 2 (ui.desktop_scale_1.5,
// ui.desktop_scale_2), so that the marker and the resized picture are checked in the device
// pixels of a HiDPI screen.
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QAbstractEventDispatcher>
#include <QTest>

#include <gtest/gtest.h>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define BRIMFALL_TEST_X11_NOTICES 1
#endif

#include <cmath>
#include <string>

namespace {

// ---- The dialog's window ----------------------------------------------------------------------

// X11 window managers keep a dialog-type window above every other window of its program, the
// full-screen run included: the dialog must be an ordinary window, with a title and a close
// button but nothing to resize it.
TEST(DesktopDialog, IsAnOrdinaryFixedSizeWindowWithOnlyACloseButton) {
    TparamFrm Dlg;
    const Qt::WindowFlags Flags = Dlg.windowFlags();
    EXPECT_EQ(Dlg.windowType(), Qt::Window);
    EXPECT_TRUE(Flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(Flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Dlg.minimumSize(), Dlg.maximumSize());
}

// ---- A run window destroyed from outside ------------------------------------------------------

// Only an X server sends such notices.
#ifdef BRIMFALL_TEST_X11_NOTICES
struct TDestroyCase {
    const char* Name;
    bool OfTheRunWindow;
    bool Closes;
};

class DesktopDestroyTest : public ::testing::TestWithParam<TDestroyCase> {};

// On X11 another program can destroy the run window itself (xdotool windowclose); the server's
// notice of it must end the run as a close request does, or the dialog stays blocked for good.
// The notice is handed to the application's native event filters as the xcb platform would.
TEST_P(DesktopDestroyTest, TheServersNoticeEndsTheRun) {
    const TDestroyCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Window.tmr->stop();
    bool OpenAfterNotice = false;
    QTimer::singleShot(0, &Window, [&] {
        xcb_destroy_notify_event_t Notice{};
        Notice.response_type = XCB_DESTROY_NOTIFY;
        Notice.window =
            static_cast<xcb_window_t>(Window.internalWinId()) + (C.OfTheRunWindow ? 0 : 1);
        Notice.event = Notice.window;
        qintptr Result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &Notice,
                                                                &Result);
        QCoreApplication::sendPostedEvents();
        OpenAfterNotice = Window.isVisible();
        if (OpenAfterNotice)
            Window.close();
    });

    Window.exec();

    EXPECT_EQ(OpenAfterNotice, !C.Closes);
}

const TDestroyCase DestroyCases[] = {
    {"RunWindow", true, true},
    {"AnotherWindow", false, false},
};

INSTANTIATE_TEST_SUITE_P(Windows, DesktopDestroyTest, ::testing::ValuesIn(DestroyCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });
#endif

// ---- The core's ring at any scale -------------------------------------------------------------

/// A rectangle of pixels as "left,top..right,bottom", both corners included.
std::string Span(const QRect& R) {
    return std::to_string(R.left()) + "," + std::to_string(R.top()) + ".." +
           std::to_string(R.right()) + "," + std::to_string(R.bottom());
}

// The ring of radius 32 around the source lies, at scale 1, on the pixels from cx - 32 to
// cx + 31: it is centred on the continuous coordinate cx, as the particle's disc at cx is. At a
// scale s the same circle covers the device pixels from s(cx - 32) to s(cx + 32) - 1, one
// logical pixel (s device pixels) thick.
TEST(DesktopRing, IsCentredOnTheFieldInDevicePixels) {
    for (const std::uint8_t Kind : {pkAttractive, pkRepulsive}) {
        SCOPED_TRACE(int(Kind));
        TmainFrm Window(nullptr, TestArea);
        Settings = QuietSettings();
        Settings.PotKind = Kind;
        Window.tmr->stop();
        QEvent Activation(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&Window, &Activation);

        const QImage& Canvas = Window.Canvas();
        const double S = Canvas.devicePixelRatio();
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
            ASSERT_EQ(S, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        }
        const double Cx = TestArea.width() / 2, Cy = TestArea.height() / 2;
        const double Outer = 32 * S;
        const QRect Expected =
            PixelSpan(int(std::lround(S * Cx - Outer)), int(std::lround(S * Cy - Outer)),
                      int(std::lround(S * Cx + Outer)) - 1, int(std::lround(S * Cy + Outer)) - 1);
        const TLitPixels Lit = LitPixels(Canvas);
        EXPECT_EQ(Span(Lit.Bounds), Span(Expected)) << "scale " << S;

        // Mirror images: each lit pixel's reflection through the centre is lit as well, and the
        // ring is no thicker than one logical pixel where it crosses the axes.
        int Unmatched = 0;
        for (int Y = Expected.top(); Y <= Expected.bottom(); ++Y) {
            for (int X = Expected.left(); X <= Expected.right(); ++X) {
                const int MirrorX = Expected.left() + Expected.right() - X;
                const int MirrorY = Expected.top() + Expected.bottom() - Y;
                Unmatched += Canvas.pixel(X, Y) != Canvas.pixel(MirrorX, MirrorY);
            }
        }
        EXPECT_EQ(Unmatched, 0);
        int OnAxis = 0;
        for (int X = Expected.left(); X < int(S * Cx); ++X)
            OnAxis += Canvas.pixel(X, int(S * Cy)) == qRgb(255, 255, 255);
        EXPECT_EQ(OnAxis, int(std::ceil(S))) << "scale " << S;
    }
}

// ---- A run whose window changes its size ------------------------------------------------------

struct TResizeCase {
    const char* Name;
    std::uint8_t Kind;
    QSize From, To;
    /// Where the particle is, and its velocity, when the size changes.
    double X, Y, Vx, Vy;
};

/// A shown run of From with a trace, its particle held by the test, resized to To.
class DesktopResizeTest : public ::testing::TestWithParam<TResizeCase> {
protected:
    void SetUp() override {
        const TResizeCase& C = GetParam();
        Window = std::make_unique<TmainFrm>(nullptr, QRect(QPoint(0, 0), C.From));
        Settings = QuietSettings();
        Settings.PotKind = C.Kind;
        // A trace near the top-left corner, away from every centre and edge, to be kept.
        HoldStill(*Window, 10, 12, 0.25, 0);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        for (int I = 0; I < 3; ++I)
            Window->tmrTimer();
        Window->State().FPosition = MakeVector(C.X, C.Y);
        Window->State().FVelocity = MakeVector(C.Vx, C.Vy);
    }

    void ResizeTo(QSize Size) {
        Window->resize(Size);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return Window->ScreenSize().W == Size.width() &&
                   Window->ScreenSize().H == Size.height();
        })) << "the walls stay at "
            << Window->ScreenSize().W << "x" << Window->ScreenSize().H;
    }

    double Scale() const { return Window->Canvas().devicePixelRatio(); }

    std::unique_ptr<TmainFrm> Window;
};

TEST_P(DesktopResizeTest, WallsCentreAndMarkerFollowAndTheParticleStaysInside) {
    const TResizeCase& C = GetParam();
    const QImage Before = Window->Canvas().copy();

    ResizeTo(C.To);

    // The picture is the new size, in device pixels.
    const double S = Scale();
    ASSERT_EQ(Window->Canvas().size(), C.To * S);
    // The particle lies inside the new walls.
    const TVector P = Window->State().FPosition;
    EXPECT_TRUE(P.X >= 0 && P.X <= C.To.width() && P.Y >= 0 && P.Y <= C.To.height())
        << P.X << "," << P.Y;
    // The marker has moved to the new centre: nothing lit about the old one unless it lies near
    // the new one, and the new one is the marker alone.
    const int Cx = C.To.width() / 2, Cy = C.To.height() / 2;
    const QRect OldRing = RingSpan(C.From.width() / 2, C.From.height() / 2, S);
    const QRect NewRing = RingSpan(Cx, Cy, S);
    if (C.Kind == pkAttractive) {
        EXPECT_EQ(LitWithin(Window->Canvas(), NewRing.adjusted(-4, -4, 4, 4)).Bounds, NewRing);
        if (!OldRing.intersects(NewRing.adjusted(-4, -4, 4, 4))) {
            EXPECT_EQ(LitWithin(Window->Canvas(), OldRing).Count, 0);
        }
    }
    if (C.Kind == pkQuadratic) {
        // The spring's line runs down the new centre, and is gone from the old one.
        const QImage& Canvas = Window->Canvas();
        const int NewX = int(std::floor(Cx * S)), OldX = int(std::floor(C.From.width() / 2 * S));
        for (int Y = 0; Y < Canvas.height(); Y += 7)
            EXPECT_GT(LitWithin(Canvas, QRect(NewX - 2, Y, 5, 1)).Count, 0) << Y;
        EXPECT_EQ(LitWithin(Canvas, QRect(OldX - 2, int(40 * S), 5, int(40 * S))).Count, 0);
    }
    // The trace painted before is kept where the new picture still has room for it.
    const QRect Trace = QRect(0, 0, int(40 * S), int(40 * S));
    ASSERT_GT(LitPixels(Before.copy(Trace)).Count, 0);
    EXPECT_EQ(Window->Canvas().copy(Trace), Before.copy(Trace));
    // The screen shows the new picture (read back as logical pixels: at scale 1 only).
    if (S == 1) {
        const QImage Picture = Window->Canvas().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(ScreenComesToShow(*Window, [&](const QImage& Screen) {
            return Screen == Picture;
        })) << Differences(OnScreen(*Window), Picture);
    }

    // The next tick runs on the new walls and centre, as the core would on a screen of that size.
    TParticle Expected = Window->State();
    TRandom Rng(1);
    Tick(Expected, Settings, TScreenSize{C.To.width(), C.To.height()}, TArrowKeys(), Rng);
    Window->tmrTimer();
    EXPECT_EQ(Window->State().FPosition, Expected.FPosition);
    EXPECT_EQ(Window->State().FFieldForce, Expected.FFieldForce);
}

/// The cases whose window shrinks.
class DesktopShrinkTest : public DesktopResizeTest {};

TEST_P(DesktopShrinkTest, NothingBeyondTheSmallerSizeComesBackWhenTheWindowGrowsAgain) {
    const TResizeCase& C = GetParam();
    // A trace over the whole first picture, the parts beyond the smaller size included.
    Window->State().FPosition = MakeVector(C.From.width() - 30, C.From.height() - 30);
    Window->State().FVelocity = MakeVector(-1.5, -1.1);
    for (int I = 0; I < 30; ++I)
        Window->tmrTimer();

    ResizeTo(C.To);
    ResizeTo(C.From);

    const double S = Scale();
    const QRect Small(0, 0, int(C.To.width() * S), int(C.To.height() * S));
    QImage Beyond = Window->Canvas().copy();
    {
        // Only what lies outside the smaller size: the rest painted black.
        for (int Y = 0; Y < Beyond.height(); ++Y)
            for (int X = 0; X < Beyond.width(); ++X)
                if (Small.contains(X, Y))
                    Beyond.setPixel(X, Y, qRgb(0, 0, 0));
    }
    // The cases' markers lie within the smaller size, so nothing there may be lit.
    const TLitPixels Lit = LitPixels(Beyond);
    EXPECT_EQ(Lit.Count, 0) << "left behind within " << Text(Lit.Bounds);
    if (S == 1) {
        const QImage Picture = Window->Canvas().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(ScreenComesToShow(*Window, [&](const QImage& Screen) {
            return Screen == Picture;
        })) << Differences(OnScreen(*Window), Picture);
    }
}

const TResizeCase ResizeCases[] = {
    // The screen shrinks (the first three cases) under a particle near its far corner, moving
    // away from the centre.
    {"ShrinkRingParticleBeyond", pkAttractive, QSize(640, 480), QSize(400, 300), 600, 420, 0.5,
     0.4},
    // The particle beyond the new edge is already on its way back.
    {"ShrinkSpringParticleReturning", pkQuadratic, QSize(640, 480), QSize(420, 480), 600, 100, -0.5,
     0},
    {"ShrinkNoField", pkNone, QSize(640, 480), QSize(300, 200), 500, 100, 0.3, 0.3},
    {"GrowRing", pkAttractive, QSize(400, 300), QSize(640, 480), 380, 250, 0.5, 0.4},
    {"GrowCorners", pkCorners, QSize(400, 300), QSize(640, 480), 100, 100, 0.1, 0.1},
};

INSTANTIATE_TEST_SUITE_P(Sizes, DesktopResizeTest, ::testing::ValuesIn(ResizeCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Sizes, DesktopShrinkTest,
                         ::testing::ValuesIn(ResizeCases, ResizeCases + 3),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DesktopResize, DeletedMarkerStaysAwayAfterTheSizeChanges) {
    TmainFrm Window(nullptr, QRect(0, 0, 640, 480));
    Settings = QuietSettings();
    Settings.PotKind = pkAttractive;
    Window.tmr->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    ASSERT_GT(LitPixels(Window.Canvas()).Count, 0);
    QTest::keyClick(&Window, Qt::Key_Delete);

    Window.resize(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window.ScreenSize().W == 400; }));

    EXPECT_EQ(LitPixels(Window.Canvas()).Count, 0);
}

} // namespace
