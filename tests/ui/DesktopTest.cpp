// How the two windows meet the desktop: the dialog's kind of window, the keys that always end a
// run, a run window destroyed by another program, and the field marker at any scale. This binary
// also runs under QT_SCALE_FACTOR (see CMakeLists.txt), so that the marker is checked in the device
// pixels of a HiDPI screen.
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QAbstractEventDispatcher>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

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

} // namespace
