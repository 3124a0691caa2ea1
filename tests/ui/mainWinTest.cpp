/*
 * Drives TmainFrm as the platform would, with timer ticks, keys, activations and resizes, and
 * checks the canvas, the particle's state and the screen. A test usually builds a window over
 * TestArea, then assigns the global Settings, stops the timer or calls HoldStill, ticks by hand
 * with tmrTimer and reads Canvas() or State(). That order matters: building a window sets
 * Settings.Mass to 100, so settings assigned earlier would be partly overwritten. Settings and
 * RunSeed are shared by all tests, so each test has to set the values it relies on. The tests that
 * need real events run the window's own exec() or wait for it to be shown.
 */
#include "mainWin.h"
#include "FieldCoverage.h"
#include "UiTestHelpers.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtGui/private/qhighdpiscaling_p.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// The centre of TestArea, where the field markers are drawn.
constexpr int Cx = 320;
constexpr int Cy = 240;

// Drops the alpha byte before comparing, since an opaque black pixel reads as 0xff000000 and would
// otherwise count as lit.
bool IsBlack(const QImage& Image, int X, int Y) {
    return (Image.pixel(X, Y) & RGB_MASK) == 0;
}

/// The number of pixels one resting particle of Radius lights, measured in a window of its own.
int OneDiscCount(std::int32_t Radius) {
    // Overwrites the global Settings, so a test calls this before making its own settings, or
    // after its last tick.
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.Radius = Radius;
    // Far enough from every edge that a small disc is counted whole. A large radius would be
    // clipped and give a smaller count.
    HoldStill(Window, 300, 200);
    Window.tmrTimer();
    return LitPixels(Window.Canvas()).Count;
}

// ---- The particle's disc ----------------------------------------------------------------------

struct TDiscCase {
    const char* Name;
    std::int32_t Radius;
    // Doubles, as in the particle's own position, so that a case can lie far outside the range of
    // an int.
    double X, Y;
    /// The lit pixels' bounding rectangle; null when nothing may be lit.
    QRect Expected;
};

class DiscTest : public ::testing::TestWithParam<TDiscCase> {};

// A particle at X with radius R covers the pixels X - R to X + R - 1, cut to the canvas. With
// radius 4 at 100 that is 96 to 103, an even width with no middle pixel.
TEST_P(DiscTest, LightsExactlyItsSquare) {
    const TDiscCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.Radius = C.Radius;
    HoldStill(Window, C.X, C.Y);

    Window.tmrTimer();

    const TLitPixels Lit = LitPixels(Window.Canvas());
    EXPECT_EQ(Lit.Bounds, C.Expected);
    // The bounds alone already say so for a null rectangle; the count gives a clearer message when
    // something was lit.
    if (C.Expected.isNull()) {
        EXPECT_EQ(Lit.Count, 0);
    }
}

// The edge cases follow from the span rule. At Y = 484 with radius 4 the first row would be 480,
// one past the last row 479, so nothing is lit. With the largest radius, 320 + 2147483647 no
// longer fits 32 bits, yet the canvas must be filled. At a distance of 1e12 even that radius,
// about 2.1e9, does not reach the canvas, so a coordinate that wrapped or was clamped to the
// integer range would show up as lit pixels.
const TDiscCase DiscCases[] = {
    {"Radius4", 4, 100, 100, PixelSpan(96, 96, 103, 103)},
    {"Radius1", 1, 100, 100, PixelSpan(99, 99, 100, 100)},
    {"Radius0IsOnePixel", 0, 100, 100, PixelSpan(100, 100, 100, 100)},
    {"ClippedAtTopLeft", 4, 2, 1, PixelSpan(0, 0, 5, 4)},
    {"ClippedAtBottomRight", 4, 639, 479, PixelSpan(635, 475, 639, 479)},
    {"RadiusBeyondTheCanvasFillsIt", 999, 320, 240, PixelSpan(0, 0, 639, 479)},
    {"LargestRadiusFillsTheCanvas", Int32Max, 320, 240, PixelSpan(0, 0, 639, 479)},
    {"FarLeftOfTheCanvas", 4, -100, 50, QRect()},
    {"JustBelowTheCanvas", 4, 100, 484, QRect()},
    {"BeyondTheIntegerRange", 4, 1e12, 1e12, QRect()},
    {"BeyondTheIntegerRangeNegative", 4, -1e12, -1e12, QRect()},
    {"FarOffWithLargestRadius", Int32Max, -1e12, 1e12, QRect()},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscTest, ::testing::ValuesIn(DiscCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DiscShape, Radius4IsARoundSymmetricWhiteDisc) {
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    HoldStill(Window, 100, 100);
    Window.tmrTimer();
    const QImage& Canvas = Window.Canvas();

    // Round: the corners of its square stay black, the middle rows and columns are full.
    for (const QPoint Corner : {QPoint(96, 96), QPoint(103, 96), QPoint(96, 103), QPoint(103, 103)})
        EXPECT_TRUE(IsBlack(Canvas, Corner.x(), Corner.y())) << Corner.x() << "," << Corner.y();
    // The square is 96 to 103, so 100 is one of its two middle lines; the symmetry checks below
    // carry the result over to 99.
    for (int I = 96; I <= 103; ++I) {
        EXPECT_TRUE(IsWhite(Canvas, I, 100)) << I;
        EXPECT_TRUE(IsWhite(Canvas, 100, I)) << I;
    }
    // Symmetric about the centre of its square.
    for (int Y = 96; Y <= 103; ++Y)
        for (int X = 96; X <= 103; ++X) {
            // 199 is 96 + 103, the sum of the first and last column, so X = 96 is compared with
            // 103 and X = 99 with 100.
            EXPECT_EQ(Canvas.pixel(X, Y), Canvas.pixel(199 - X, Y)) << X << "," << Y;
            EXPECT_EQ(Canvas.pixel(X, Y), Canvas.pixel(X, 199 - Y)) << X << "," << Y;
        }
}

// Leaves open whether a negative radius draws anything at all. It only demands that whatever is
// lit stays inside the square of the positive radius.
TEST(DiscShape, NegativeRadiusPaintsNothingBeyondItsMagnitude) {
    for (const std::int32_t Radius : {-1, -4, Int32Min}) {
        SCOPED_TRACE(Radius);
        TmainFrm Window(nullptr, TestArea);
        Settings = QuietSettings();
        Settings.Radius = Radius;
        HoldStill(Window, 100, 100);

        Window.tmrTimer();

        // Widened before the sign is dropped: the magnitude of Int32Min is 2147483648, one more
        // than a 32-bit integer holds.
        const std::int64_t R = std::llabs(static_cast<std::int64_t>(Radius));
        const TLitPixels Lit = LitPixels(Window.Canvas());
        if (Lit.Count > 0) {
            EXPECT_GE(Lit.Bounds.left(), 100 - R);
            EXPECT_GE(Lit.Bounds.top(), 100 - R);
            EXPECT_LE(Lit.Bounds.right(), 100 + R - 1);
            EXPECT_LE(Lit.Bounds.bottom(), 100 + R - 1);
        }
    }
}

// FFrame counts the coloured ticks and picks the colour. The first tick draws with the colour of
// frame 0 and leaves FFrame at 1, so the second one draws the next colour, here with green up from
// 15 to 17.
TEST(DiscColour, ColouredRunStartsAtTheFirstColourOfTheCycle) {
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.Colored = true;
    HoldStill(Window, 100, 100);

    Window.tmrTimer();
    EXPECT_EQ(Window.Canvas().pixel(100, 100), qRgb(128, 15, 13));
    EXPECT_EQ(Window.State().FFrame, 1);

    Window.tmrTimer();
    EXPECT_EQ(Window.Canvas().pixel(100, 100), qRgb(128, 17, 13));
    EXPECT_EQ(Window.State().FFrame, 2);
}

// A white run must not advance FFrame: three ticks leave it at 0.
TEST(DiscColour, WhiteRunKeepsTheCycleWhereItWas) {
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    HoldStill(Window, 100, 100);

    for (int I = 0; I < 3; ++I)
        Window.tmrTimer();

    EXPECT_TRUE(IsWhite(Window.Canvas(), 100, 100));
    EXPECT_EQ(Window.State().FFrame, 0);
}

// ---- Trace and Delete -------------------------------------------------------------------------

TEST(Trace, WithoutATraceOnlyTheCurrentDiscIsLit) {
    // Measured first, because OneDiscCount builds its own window and replaces the global Settings.
    const int Disc = OneDiscCount(4);
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.LeaveTrace = false;
    // A tick is a step of 20, so 0.05 moves the particle one pixel a tick: 60 ticks take X from
    // 200 to about 260 and Y, at 0.03, to about 236.
    HoldStill(Window, 200, 200, 0.05, 0.03);

    for (int I = 0; I < 60; ++I)
        Window.tmrTimer();

    const TPoint P = RoundVector(Window.State().FPosition);
    ASSERT_GT(P.X, 250); // it has moved well away from where it started
    const TLitPixels Lit = LitPixels(Window.Canvas());
    // The disc is drawn where the particle is after the tick's move, so the position read now
    // gives the bounds: about 256 to 263 in X.
    EXPECT_EQ(Lit.Bounds, PixelSpan(P.X - 4, P.Y - 4, P.X + 3, P.Y + 3));
    EXPECT_EQ(Lit.Count, Disc);
}

TEST(Trace, WithATraceThePathStays) {
    const int Disc = OneDiscCount(4);
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    HoldStill(Window, 200, 200, 0.05, 0.05);

    Window.tmrTimer();
    // Taken after the first tick, not from the starting point: the particle moves before it is
    // drawn, so the path begins at 201, not 200.
    const TPoint First = RoundVector(Window.State().FPosition);
    for (int I = 1; I < 60; ++I)
        Window.tmrTimer();
    const TPoint Last = RoundVector(Window.State().FPosition);

    // 59 more ticks at a pixel each. The check makes sure that the path is long enough for the
    // comparisons below to mean something.
    ASSERT_GE(Last.X - First.X, 50);
    const TLitPixels Lit = LitPixels(Window.Canvas());
    EXPECT_EQ(Lit.Bounds, PixelSpan(First.X - 4, First.Y - 4, Last.X + 3, Last.Y + 3));
    // The discs overlap, each one pixel further along the diagonal, so the path lights far fewer
    // pixels than 60 discs, but many more than one.
    EXPECT_GT(Lit.Count, 10 * Disc);
    EXPECT_TRUE(IsWhite(Window.Canvas(), First.X, First.Y));
}

TEST(Trace, DeleteClearsTheCanvasAndTheTraceStartsAgainWhereTheParticleIs) {
    const int Disc = OneDiscCount(4);
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    // This field has a marker, the centre line, which the activation below draws. The test thereby
    // also covers that Delete removes the marker and that no later tick brings it back.
    Settings.PotKind = pkQuadratic;
    HoldStill(Window, 200, 200, 0.05, 0.05);
    Activate(Window);
    for (int I = 0; I < 20; ++I)
        Window.tmrTimer();
    ASSERT_GT(LitPixels(Window.Canvas()).Count, 0);

    QTest::keyClick(&Window, Qt::Key_Delete);
    EXPECT_EQ(LitPixels(Window.Canvas()).Count, 0);

    Window.tmrTimer();
    // Read from the window rather than worked out, since the field changes the particle's speed on
    // the way.
    const TPoint P = RoundVector(Window.State().FPosition);
    const TLitPixels Lit = LitPixels(Window.Canvas());
    EXPECT_EQ(Lit.Bounds, PixelSpan(P.X - 4, P.Y - 4, P.X + 3, P.Y + 3));
    // Exactly one disc: neither the old path nor the marker's line, at column 320, may come back.
    EXPECT_EQ(Lit.Count, Disc);
}

TEST(Trace, OtherKeysLeaveTheCanvasAlone) {
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    HoldStill(Window, 200, 200);
    Window.tmrTimer();
    // A copy with pixels of its own, so that later painting on the canvas cannot change what it is
    // compared with.
    const QImage Before = Window.Canvas().copy();

    for (const Qt::Key Key :
         {Qt::Key_Space, Qt::Key_A, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Insert, Qt::Key_Up})
        QTest::keyClick(&Window, Key);

    EXPECT_EQ(Window.Canvas(), Before);
}

// ---- Field markers ----------------------------------------------------------------------------

enum class TMarker { None, Ring, Line };

// One field kind and the marker it must have. The same rows serve three tests, which differ in how
// the window comes to draw the marker.
struct TMarkerCase {
    const char* Name;
    std::uint8_t Kind;
    TMarker Marker;
};

class MarkerTest : public ::testing::TestWithParam<TMarkerCase> {};

void ExpectRing(const QImage& Canvas) {
    // The ring's square: 64 pixels from cx - 32 to cx + 31, its centre where those pixels meet.
    EXPECT_EQ(LitPixels(Canvas).Bounds, PixelSpan(Cx - 32, Cy - 32, Cx + 31, Cy + 31));
    EXPECT_TRUE(IsBlack(Canvas, Cx, Cy)) << "centre";
    // On each half-axis the ring crosses at 31 or 32 pixels from the centre; inside and outside
    // it all stays black.
    const QPoint Directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const QPoint D : Directions) {
        SCOPED_TRACE(testing::Message() << "direction " << D.x() << "," << D.y());
        // Either distance will do because the ring's square is not centred on a pixel: to the
        // right its last column is 320 + 31 = 351, to the left its first is 320 - 32 = 288.
        EXPECT_TRUE(IsWhite(Canvas, Cx + 31 * D.x(), Cy + 31 * D.y()) ||
                    IsWhite(Canvas, Cx + 32 * D.x(), Cy + 32 * D.y()));
        for (const int Black : {1, 16, 28, 35, 40, 100})
            EXPECT_TRUE(IsBlack(Canvas, Cx + Black * D.x(), Cy + Black * D.y())) << Black;
    }
    // Nothing but the ring: every lit pixel is white, lies about 32 pixels from the centre and
    // has its mirror images about both axes lit too.
    for (int Y = 0; Y < Canvas.height(); ++Y)
        for (int X = 0; X < Canvas.width(); ++X) {
            if (IsBlack(Canvas, X, Y))
                continue;
            EXPECT_TRUE(IsWhite(Canvas, X, Y)) << X << "," << Y;
            // Measured from the pixel's middle to the corner where the four central pixels meet.
            // Pixel (351, 240) has its middle at 31.5 and 0.5 from there, a distance of about
            // 31.5, well within the tolerance.
            const double Distance = std::hypot(X + 0.5 - Cx, Y + 0.5 - Cy);
            EXPECT_NEAR(Distance, 32, 1.6) << X << "," << Y;
            // Mirroring about that corner sends column X to 639 - X: 351 goes to 288, and both
            // middles lie 31.5 from the centre.
            EXPECT_FALSE(IsBlack(Canvas, 2 * Cx - 1 - X, Y)) << X << "," << Y;
            EXPECT_FALSE(IsBlack(Canvas, X, 2 * Cy - 1 - Y)) << X << "," << Y;
        }
}

void ExpectLine(const QImage& Canvas) {
    for (int Y = 0; Y < Canvas.height(); ++Y) {
        EXPECT_TRUE(IsWhite(Canvas, Cx, Y)) << Y;
        EXPECT_TRUE(IsBlack(Canvas, Cx - 1, Y)) << Y;
        EXPECT_TRUE(IsBlack(Canvas, Cx + 1, Y)) << Y;
    }
    // The loop has found one white pixel in every row, so a total equal to the height rules out
    // lit pixels anywhere else.
    EXPECT_EQ(LitPixels(Canvas).Count, Canvas.height());
}

void ExpectMarker(TMarker Marker, const QImage& Image) {
    switch (Marker) {
    case TMarker::None:
        EXPECT_EQ(LitPixels(Image).Count, 0);
        break;
    case TMarker::Ring:
        ExpectRing(Image);
        break;
    case TMarker::Line:
        ExpectLine(Image);
        break;
    }
}

TEST_P(MarkerTest, FirstActivationDrawsTheFieldsMarker) {
    const TMarkerCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.PotKind = C.Kind;
    // No tick may come in between, or the particle's disc would be on the canvas beside the
    // marker.
    Window.tmr->stop();
    // The marker checks use logical coordinates as pixel positions, which only holds at a ratio of
    // 1.
    ASSERT_EQ(Window.Canvas().devicePixelRatio(), 1.0);

    Activate(Window);

    ExpectMarker(C.Marker, Window.Canvas());
}

// Looks past the canvas to the screen: a marker drawn on the canvas without a request to repaint
// would pass the previous test and fail here.
TEST_P(MarkerTest, ShowingTheWindowPutsTheMarkerOnTheScreen) {
    const TMarkerCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.PotKind = C.Kind;
    // Waiting for the window below runs the event loop. With the timer going, ticks would add
    // discs and the canvas would no longer match the picture taken of it.
    Window.tmr->stop();

    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));

    // Comparing two QImages also compares their formats, so the canvas is brought to RGB32 before
    // it is set against the screen.
    const QImage Picture = Window.Canvas().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(ScreenComesToShow(Window, [&](const QImage& Screen) { return Screen == Picture; }))
        << Differences(OnScreen(Window), Picture);
    ExpectMarker(C.Marker, OnScreen(Window));
}

/// Keeps every activation from a window, as a platform that never reports one.
class TNoActivation : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        // Returning true stops the event before the window sees it; every other event goes
        // through.
        return Event->type() == QEvent::WindowActivate;
    }
};

TEST_P(MarkerTest, ShowingTheWindowDrawsTheMarkerThoughItIsNeverActivated) {
    const TMarkerCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.PotKind = C.Kind;
    Window.tmr->stop();
    TNoActivation NoActivation;
    // Installed before show(), since the activation may arrive as soon as the window is shown.
    Window.installEventFilter(&NoActivation);

    Window.show();
    // Waits for exposure, not for activation as the test above does, because the filter swallows
    // the activation.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

    ExpectMarker(C.Marker, Window.Canvas());
}

const TMarkerCase MarkerCases[] = {
    {"None", pkNone, TMarker::None},
    {"Linear", pkLinear, TMarker::None},
    {"QuadraticCentreLine", pkQuadratic, TMarker::Line},
    {"Corners", pkCorners, TMarker::None},
    {"AttractiveCoreRing", pkAttractive, TMarker::Ring},
    {"RepulsiveCoreRing", pkRepulsive, TMarker::Ring},
    {"Chaos", pkChaos, TMarker::None},
    {"FirstUnknownKind", pkFirstUnknown, TMarker::None},
};

INSTANTIATE_TEST_SUITE_P(Kinds, MarkerTest, ::testing::ValuesIn(MarkerCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MarkerCases, CoverEveryField) {
    EXPECT_TRUE(
        CoversEveryField(KindsOf(MarkerCases, [](const TMarkerCase& C) { return C.Kind; })));
}

// ---- A new size during the run ------------------------------------------------------------

/// The window's size changes in one dimension alone (a rotation, a panel that comes and goes, a
/// remote desktop resized in one direction).
class NewSizeTest : public ::testing::TestWithParam<QSize> {};

// Compares the resized window with a second one built in the new size, so the expected marker need
// not be worked out for each size.
TEST_P(NewSizeTest, TheRunFollowsEachDimensionAlone) {
    const QSize To = GetParam();
    TmainFrm Window(nullptr, TestArea);
    // What a run begun in the new size shows at its start.
    TmainFrm Fresh(nullptr, QRect(QPoint(0, 0), To));
    Settings = QuietSettings();
    // A field with a ring about its centre, so that a centre left at the old size's middle shows
    // in the picture.
    Settings.PotKind = pkRepulsive;
    // With the trace off there is only one disc on the canvas besides the marker, which the pixel
    // count at the end relies on.
    Settings.LeaveTrace = false;
    Activate(Window);
    Activate(Fresh);
    // Near the far corner, on its way out: beyond whichever dimension shrinks.
    HoldStill(Window, 630, 470, 0.05, 0.05);

    // Only the event is sent and the widget itself is not resized, so the window must take its new
    // size from the event. sendEvent returns after the event has been handled, and the checks can
    // follow at once.
    QResizeEvent Resize(To, TestArea.size());
    QCoreApplication::sendEvent(&Window, &Resize);

    // The walls and the field's centre are the new size's; the picture is that size, and holds
    // the marker about the new centre alone, as a run begun in that size would.
    EXPECT_EQ(Window.ScreenSize().W, To.width());
    EXPECT_EQ(Window.ScreenSize().H, To.height());
    // Asserted because the comparison below, and Differences with it, needs two pictures of the
    // same size.
    ASSERT_EQ(Window.Canvas().size(), To);
    EXPECT_EQ(Window.Canvas(), Fresh.Canvas()) << Differences(Window.Canvas(), Fresh.Canvas());
    // The particle is inside the new walls, and its discs are drawn there.
    const TVector P = Window.State().FPosition;
    // When the height shrinks to 360, the particle at Y = 470 is outside and has to be brought in.
    // A particle exactly on a wall counts as inside.
    EXPECT_TRUE(P.X >= 0 && P.X <= To.width() && P.Y >= 0 && P.Y <= To.height())
        << P.X << "," << P.Y;
    // A few ticks on, a pixel a tick, the disc lies whole on the picture.
    for (int I = 0; I < 5; ++I)
        Window.tmrTimer();
    // The marker's pixels plus one whole disc: a disc cut by an edge or lying over the ring would
    // give less. OneDiscCount may replace Settings here, as both canvases are already painted.
    EXPECT_EQ(LitPixels(Window.Canvas()).Count, LitPixels(Fresh.Canvas()).Count + OneDiscCount(4));
}

INSTANTIATE_TEST_SUITE_P(OneDimension, NewSizeTest,
                         ::testing::Values(QSize(640, 360), QSize(640, 600), QSize(480, 480),
                                           QSize(800, 480)),
                         [](const auto& Info) {
                             // GoogleTest allows only letters, digits and underscores in a case's
                             // name, hence the form 640x360.
                             return std::to_string(Info.param.width()) + "x" +
                                    std::to_string(Info.param.height());
                         });

// The window's ratio changes with its size kept (its monitor given another scale). Qt 6.6 and
// later report it (an event, which the test sends as the platform would); before 6.6 Qt reports
// nothing, and the run's next tick notices. Either way the picture goes to the new device
// pixels, the marker about the same centre, the walls unchanged: painted again with the rest
// while the picture remembers every painting, and painted anew on black when a long run has
// painted more than it remembers.
TEST(NewRatioAlone, TheRunFollowsIt) {
    for (const std::size_t Ticks : {std::size_t(0), TPicture::MostRemembered * 5 / 4}) {
        SCOPED_TRACE(Ticks);
        TmainFrm Window(nullptr, TestArea);
        Settings = QuietSettings();
        // The ring has an extent that can be checked at any ratio.
        Settings.PotKind = pkAttractive;
        Window.tmr->stop();
        Activate(Window);
        // Far from the ring, which spans columns 288 to 351, so that the disc stays out of the
        // area checked at the end.
        HoldStill(Window, 40, 40, 0, 0);
        for (std::size_t I = 0; I < Ticks; ++I)
            Window.tmrTimer();
        // The disc of the tick far from the marker.
        HoldStill(Window, 40, 40, 0, 0);
        QScreen* Screen = Window.screen();
        const qreal Before = Window.devicePixelRatioF();
        ASSERT_EQ(Window.Canvas().devicePixelRatio(), Before);
        // A failed ASSERT returns from the test at once. The destructor still puts the factor back
        // to 1 then, and also at the end of each pass, so that the next pass and later tests start
        // from an unscaled screen.
        struct TRestore {
            QScreen* Screen;
            ~TRestore() { QHighDpiScaling::setScreenFactor(Screen, 1); }
        } Restore{Screen};

        QHighDpiScaling::setScreenFactor(Screen, 2);
        const qreal After = Window.devicePixelRatioF();
        ASSERT_EQ(After, 2 * Before) << "the screen's factor did not reach the window";
        // Shows that the ratio alone has changed, so that no resize can be what makes the picture
        // follow.
        ASSERT_EQ(Window.size(), TestArea.size());
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        // This event type exists only from Qt 6.6 on, so without the version check older versions
        // would not compile.
        QEvent Changed(QEvent::DevicePixelRatioChange);
        QCoreApplication::sendEvent(&Window, &Changed);
#endif
        Window.tmrTimer();

        EXPECT_EQ(Window.Canvas().devicePixelRatio(), After);
        // From a ratio of 1 to 2, the 640 by 480 area becomes a picture of 1280 by 960 device
        // pixels.
        EXPECT_EQ(Window.Canvas().size(), TestArea.size() * After);
        EXPECT_EQ(Window.ScreenSize().W, TestArea.width());
        EXPECT_EQ(Window.ScreenSize().H, TestArea.height());
        const QRect Ring = RingSpan(TestArea.width() / 2, TestArea.height() / 2, After);
        // At ratio 2 the ring runs from 2 * (320 - 32) = 576 to 2 * (320 + 32) - 1 = 703 across.
        // The margin of 8 lets a ring that is too large or off centre be seen, while the disc
        // stays outside the area.
        EXPECT_EQ(LitWithin(Window.Canvas(), Ring.adjusted(-8, -8, 8, 8)).Bounds, Ring);
    }
}

TEST(Marker, IsDrawnOnlyOnTheFirstActivation) {
    for (const std::uint8_t Kind : {pkQuadratic, pkAttractive}) {
        SCOPED_TRACE(int(Kind));
        TmainFrm Window(nullptr, TestArea);
        Settings = QuietSettings();
        Settings.PotKind = Kind;
        Window.tmr->stop();
        Activate(Window);
        // Without a marker to begin with, the empty canvas at the end would prove nothing.
        ASSERT_GT(LitPixels(Window.Canvas()).Count, 0);

        // Clears the first marker, so that anything lit after the second activation must have been
        // drawn by it.
        QTest::keyClick(&Window, Qt::Key_Delete);
        QEvent Deactivation(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&Window, &Deactivation);
        Activate(Window);

        EXPECT_EQ(LitPixels(Window.Canvas()).Count, 0);
    }
}

// ---- Closing ----------------------------------------------------------------------------------

struct TCloseCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool CloseOnEsc;
    // Whether the key by itself ends the run.
    bool Closes;
};

class CloseKeyTest : public ::testing::TestWithParam<TCloseCase> {};

TEST_P(CloseKeyTest, EndsTheRunOnlyWhenAllowed) {
    const TCloseCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.CloseOnEsc = C.CloseOnEsc;
    bool OpenAfterKey = false;
    // exec() does not return until the window closes, so the key has to be sent from inside its
    // event loop. A timer of 0 set beforehand fires there.
    QTimer::singleShot(0, &Window, [&] {
        QTest::keyClick(&Window, C.Key, C.Modifiers);
        OpenAfterKey = Window.isVisible();
        // A close request ends the run whatever the option says.
        if (OpenAfterKey)
            Window.close();
    });

    // Returns because of the key or, if that left the window open, because of close().
    Window.exec();

    EXPECT_EQ(OpenAfterKey, !C.Closes);
    EXPECT_FALSE(Window.isVisible());
}

const TCloseCase CloseCases[] = {
    {"EscapeCloses", Qt::Key_Escape, Qt::NoModifier, true, true},
    {"EscapeIgnoredWhenNotAllowed", Qt::Key_Escape, Qt::NoModifier, false, false},
    {"AltEscapeIgnoredWhenNotAllowed", Qt::Key_Escape, Qt::AltModifier, false, false},
    {"EnterNeverCloses", Qt::Key_Return, Qt::NoModifier, true, false},
    {"DeleteNeverCloses", Qt::Key_Delete, Qt::NoModifier, true, false},
    // Alt+F4 is the close request, whatever the option: a run can always be left.
    {"AltF4ClosesWithEscapeOff", Qt::Key_F4, Qt::AltModifier, false, true},
    {"AltF4ClosesWithEscapeOn", Qt::Key_F4, Qt::AltModifier, true, true},
    {"F4AloneNeverCloses", Qt::Key_F4, Qt::NoModifier, false, false},
    {"CtrlF4NeverCloses", Qt::Key_F4, Qt::ControlModifier, false, false},
    {"AltF3NeverCloses", Qt::Key_F3, Qt::AltModifier, false, false},
    // Only Alt+F4 itself: a chord that adds a modifier is some other shortcut, not a close.
    {"CtrlAltF4NeverCloses", Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier, false, false},
    {"AltShiftF4NeverCloses", Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier, false, false},
    {"AltMetaF4NeverCloses", Qt::Key_F4, Qt::AltModifier | Qt::MetaModifier, true, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, CloseKeyTest, ::testing::ValuesIn(CloseCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Arrow keys -------------------------------------------------------------------------------

enum class TKeyAction { Press, Release, RepeatPress, RepeatRelease, Deactivate, FocusOut };

// One event sent to the window. Key and Modifiers are not used by Deactivate and FocusOut.
struct TKeyStep {
    TKeyAction Action;
    Qt::Key Key = Qt::Key_unknown;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
};

struct THeldCase {
    const char* Name;
    std::vector<TKeyStep> Steps;
    bool Up, Down, Left, Right;
};

void Apply(TmainFrm& Window, const TKeyStep& Step) {
    switch (Step.Action) {
    case TKeyAction::Press:
        QTest::keyPress(&Window, Step.Key, Step.Modifiers);
        break;
    case TKeyAction::Release:
        QTest::keyRelease(&Window, Step.Key, Step.Modifiers);
        break;
    case TKeyAction::RepeatPress:
    case TKeyAction::RepeatRelease: {
        const QEvent::Type Type =
            Step.Action == TKeyAction::RepeatPress ? QEvent::KeyPress : QEvent::KeyRelease;
        // QTest's key functions send no auto-repeat events, so this one is built by hand with its
        // last argument marking it as a repeat.
        QKeyEvent Repeat(Type, Step.Key, Step.Modifiers, QString(), true);
        QCoreApplication::sendEvent(&Window, &Repeat);
        break;
    }
    case TKeyAction::Deactivate: {
        QEvent Deactivation(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&Window, &Deactivation);
        break;
    }
    case TKeyAction::FocusOut: {
        // Sent apart from the deactivation, since either event alone must release the keys.
        QFocusEvent FocusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(&Window, &FocusOut);
        break;
    }
    }
}

class HeldKeysTest : public ::testing::TestWithParam<THeldCase> {};

// Only the record of held keys is checked, after the last step. What a held key does to the
// particle is left to ArrowPushTest.
TEST_P(HeldKeysTest, RecordsTheArrowsHeld) {
    const THeldCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Window.tmr->stop();

    for (const TKeyStep& Step : C.Steps)
        Apply(Window, Step);

    const TArrowKeys Held = Window.HeldKeys();
    EXPECT_EQ(Held.Up, C.Up);
    EXPECT_EQ(Held.Down, C.Down);
    EXPECT_EQ(Held.Left, C.Left);
    EXPECT_EQ(Held.Right, C.Right);
}

using A = TKeyAction;
// Must stay above HeldCases: objects of one source file are initialised in the order they are
// defined, and that table copies this list.
const std::vector<TKeyStep> AllFourPressed = {{A::Press, Qt::Key_Up},
                                              {A::Press, Qt::Key_Down},
                                              {A::Press, Qt::Key_Left},
                                              {A::Press, Qt::Key_Right}};

std::vector<TKeyStep> AllFourPressedThen(TKeyAction Action) {
    std::vector<TKeyStep> Steps = AllFourPressed;
    Steps.push_back({Action});
    return Steps;
}

// The four flags are Up, Down, Left and Right. A repeat event must change nothing: a repeated
// release does not let go of a held Right, and a repeated press does not make Left held when its
// first press never reached the window.
const THeldCase HeldCases[] = {
    {"PressRight", {{A::Press, Qt::Key_Right}}, false, false, false, true},
    {"PressAndReleaseRight",
     {{A::Press, Qt::Key_Right}, {A::Release, Qt::Key_Right}},
     false,
     false,
     false,
     false},
    {"RepeatPairWhileHeld",
     {{A::Press, Qt::Key_Right},
      {A::RepeatRelease, Qt::Key_Right},
      {A::RepeatPress, Qt::Key_Right}},
     false,
     false,
     false,
     true},
    {"RepeatPairWhileNotHeld",
     {{A::RepeatRelease, Qt::Key_Left}, {A::RepeatPress, Qt::Key_Left}},
     false,
     false,
     false,
     false},
    {"RepeatReleaseAloneKeepsHeld",
     {{A::Press, Qt::Key_Up}, {A::RepeatRelease, Qt::Key_Up}},
     true,
     false,
     false,
     false},
    {"ShiftedArrow", {{A::Press, Qt::Key_Down, Qt::ShiftModifier}}, false, true, false, false},
    {"AllFour", AllFourPressed, true, true, true, true},
    {"ReleaseOneOfFour",
     {{A::Press, Qt::Key_Up},
      {A::Press, Qt::Key_Down},
      {A::Press, Qt::Key_Left},
      {A::Press, Qt::Key_Right},
      {A::Release, Qt::Key_Left}},
     true,
     true,
     false,
     true},
    {"DeactivationReleasesAll", AllFourPressedThen(A::Deactivate), false, false, false, false},
    {"FocusOutReleasesAll", AllFourPressedThen(A::FocusOut), false, false, false, false},
    {"OtherKeysHoldNothing",
     {{A::Press, Qt::Key_Space}, {A::Press, Qt::Key_8}, {A::Press, Qt::Key_W}},
     false,
     false,
     false,
     false},
};

INSTANTIATE_TEST_SUITE_P(Sequences, HeldKeysTest, ::testing::ValuesIn(HeldCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TPushCase {
    const char* Name;
    std::vector<Qt::Key> Held;
    bool ArrowForces;
    double Vx, Vy;
};

class ArrowPushTest : public ::testing::TestWithParam<TPushCase> {};

TEST_P(ArrowPushTest, OneTickAddsTheHeldKeysPush) {
    const TPushCase& C = GetParam();
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    // The quiet mass of 10000 would make the push a hundred times smaller, 0.004 instead of 0.4.
    Settings.Mass = 100;
    Settings.ArrowForces = C.ArrowForces;
    HoldStill(Window, 320, 200);
    for (const Qt::Key Key : C.Held)
        QTest::keyPress(&Window, Key);

    Window.tmrTimer();

    EXPECT_NEAR(Window.State().FVelocity.X, C.Vx, 1e-12);
    EXPECT_NEAR(Window.State().FVelocity.Y, C.Vy, 1e-12);
}

// A push of 2 on the mass of 100 over a step of 20 gives 2 * 20 / 100 = 0.4. Y grows downwards, so
// Up is negative. Two keys at right angles each give their full push, without scaling the diagonal
// down, and opposite keys cancel.
const TPushCase PushCases[] = {
    {"Up", {Qt::Key_Up}, true, 0, -0.4},
    {"Right", {Qt::Key_Right}, true, 0.4, 0},
    {"UpAndLeft", {Qt::Key_Up, Qt::Key_Left}, true, -0.4, -0.4},
    {"UpAndDownCancel", {Qt::Key_Up, Qt::Key_Down}, true, 0, 0},
    {"UpWithArrowsOff", {Qt::Key_Up}, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, ArrowPushTest, ::testing::ValuesIn(PushCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ArrowPush, ReleasedKeyNoLongerPushes) {
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.Mass = 100;
    Settings.ArrowForces = true;
    HoldStill(Window, 320, 200);

    QTest::keyPress(&Window, Qt::Key_Up);
    Window.tmrTimer();
    QTest::keyRelease(&Window, Qt::Key_Up);
    Window.tmrTimer();

    // The second tick adds nothing and takes nothing away: a key still counted as held would give
    // -0.8.
    EXPECT_NEAR(Window.State().FVelocity.Y, -0.4, 1e-12);
}

// ---- Creation and the first tick --------------------------------------------------------------

TEST(Creation, SetsTheMassTo100) {
    Settings = QuietSettings();
    Settings.Mass = 777;
    TmainFrm Window(nullptr, TestArea);
    EXPECT_EQ(Settings.Mass, 100);
}

TEST(Creation, StartsOnTheCanvasWithASmallVelocity) {
    // Repeated to try the ranges on several starts, not just one.
    for (int I = 0; I < 5; ++I) {
        TmainFrm Window(nullptr, TestArea);
        Window.tmr->stop();
        const TParticle& P = Window.State();
        SCOPED_TRACE(testing::Message() << P.FPosition.X << "," << P.FPosition.Y);
        // The start lies on whole pixels, from 0 up to one less than the size.
        EXPECT_EQ(P.FPosition.X, std::floor(P.FPosition.X));
        EXPECT_EQ(P.FPosition.Y, std::floor(P.FPosition.Y));
        EXPECT_TRUE(P.FPosition.X >= 0 && P.FPosition.X < 640);
        EXPECT_TRUE(P.FPosition.Y >= 0 && P.FPosition.Y < 480);
        // Never towards the left or the top, and at most 0.059 * 20, or about 1.2 pixels a tick.
        EXPECT_TRUE(P.FVelocity.X >= 0 && P.FVelocity.X <= 0.059);
        EXPECT_TRUE(P.FVelocity.Y >= 0 && P.FVelocity.Y <= 0.059);
        EXPECT_EQ(P.FFrame, 0);
        EXPECT_EQ(LitPixels(Window.Canvas()).Count, 0);
        EXPECT_EQ(Window.ScreenSize().W, 640);
        EXPECT_EQ(Window.ScreenSize().H, 480);
    }
}

TEST(Creation, AGivenSeedStartsEveryRunAsTheCoreDoesFromThatSeed) {
    Settings = QuietSettings();
    RunSeed = 20261216;
    // InitialState gets a copy, so that working out the expected start leaves the global settings
    // as they are.
    TSettings CoreSettings = Settings;
    TRandom Core(*RunSeed);
    const TParticle Expected = InitialState(CoreSettings, TScreenSize{640, 480}, Core);
    // The second window must start like the first: a random generator carried on from one run to
    // the next would pass once and then differ.
    for (int Run = 0; Run < 2; ++Run) {
        TmainFrm Window(nullptr, TestArea);
        Window.tmr->stop();
        EXPECT_EQ(Window.State().FPosition.X, Expected.FPosition.X);
        EXPECT_EQ(Window.State().FPosition.Y, Expected.FPosition.Y);
        EXPECT_EQ(Window.State().FVelocity.X, Expected.FVelocity.X);
        EXPECT_EQ(Window.State().FVelocity.Y, Expected.FVelocity.Y);
    }
    // Reached even when a comparison fails, as EXPECT carries on, so the seed does not leak into
    // later tests.
    RunSeed.reset();
}

TEST(Creation, WithoutAnAreaCoversThePrimaryScreenFullScreenWithoutAFrame) {
    TmainFrm Window;
    Window.tmr->stop();
    const QScreen* Screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(Window.ScreenSize().W, Screen->geometry().width());
    EXPECT_EQ(Window.ScreenSize().H, Screen->geometry().height());
    // The canvas is in device pixels, while ScreenSize above is in logical ones.
    EXPECT_EQ(Window.Canvas().size(), Screen->geometry().size() * Screen->devicePixelRatio());

    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

    // What the window asks of the platform: full screen, no frame or title bar.
    const QWindow* Platform = Window.windowHandle();
    // The platform window is sure to exist only once the widget has been shown. Asserted because
    // the next lines dereference it.
    ASSERT_NE(Platform, nullptr);
    EXPECT_EQ(Platform->visibility(), QWindow::FullScreen);
    EXPECT_TRUE(Platform->flags().testFlag(Qt::FramelessWindowHint));
    // The same rectangle with and without the frame means that there is no frame.
    EXPECT_EQ(Window.frameGeometry(), Screen->geometry());
    EXPECT_EQ(Window.geometry(), Screen->geometry());
}

TEST(Creation, StartsTheTimerAtTheSimulationsPace) {
    TmainFrm Window(nullptr, TestArea);
    // A tick every 10 ms: the pace every speed of the simulation is measured in.
    EXPECT_TRUE(Window.tmr->isActive());
    EXPECT_EQ(Window.tmr->interval(), 10);
    Window.tmr->stop();
}

TEST(FirstTick, SeesTheSettingsMadeAfterCreation) {
    TmainFrm Window(nullptr, TestArea);
    // Shows that the mass was 100 before the change, so the 5000 set below can only be seen by a
    // tick that reads the settings afresh.
    ASSERT_EQ(Settings.Mass, 100);
    Settings = QuietSettings();
    Settings.PotKind = pkLinear;
    Settings.Colored = true;
    Settings.Mass = 5000;
    // Set directly and not with HoldStill, which would stop the timer this test needs to fire.
    Window.State().FPosition = MakeVector(100, 100);
    Window.State().FVelocity = MakeVector(0, 0);

    // Connected after the window's own tick, so this runs right after the first one.
    int Ticks = 0;
    QRgb FirstDraw = 0;
    TVector VelocityAfterFirst;
    QObject::connect(Window.tmr, &QTimer::timeout, &Window, [&] {
        // Only the first tick is recorded. It also stops the timer and closes the window, which
        // ends exec().
        if (Ticks++ > 0)
            return;
        FirstDraw = Window.Canvas().pixel(100, 100);
        VelocityAfterFirst = Window.State().FVelocity;
        Window.tmr->stop();
        Window.close();
    });

    Window.exec();

    ASSERT_EQ(Ticks, 1);
    // The first colour of the cycle, not white, shows that the tick saw Colored. At this speed the
    // particle moves 0.08 of a pixel at most, so its disc still covers (100, 100).
    EXPECT_EQ(FirstDraw, qRgb(128, 15, 13));
    // Gravity 1 over the mass 5000 for one step of 20, not over the 100 set at creation.
    EXPECT_NEAR(VelocityAfterFirst.Y, 20.0 / 5000, 1e-15);
    EXPECT_EQ(VelocityAfterFirst.X, 0);
}

// ---- A failing tick ---------------------------------------------------------------------------

TEST(FailingTick, MassZeroIsReportedOnceAndStopsTheTimer) {
    TmainFrm Window(nullptr, TestArea);
    Settings = QuietSettings();
    Settings.Mass = 0;
    Window.State().FPosition = MakeVector(100, 100);
    Window.State().FVelocity = MakeVector(0.05, 0.05);
    // HoldStill is not used here because it would stop the timer, and the check that the failure
    // stops it would then prove nothing.
    ASSERT_TRUE(Window.tmr->isActive());
    // Has to exist before the tick, which does not return until its message box is answered.
    TBoxAnswerer Answerer;

    Window.tmrTimer();

    // The box runs an event loop of its own, in which a timer still going could tick and report
    // again. Asserted because front() needs an element.
    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Title, QStringLiteral("Brimfall"));
    EXPECT_EQ(Box.Text, QStringLiteral("Floating point division by zero."));
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(Window.tmr->isActive());
    // The tick failed before it moved or drew anything.
    EXPECT_EQ(Window.State().FPosition, MakeVector(100, 100));
    EXPECT_EQ(Window.State().FVelocity, MakeVector(0.05, 0.05));
    EXPECT_EQ(LitPixels(Window.Canvas()).Count, 0);
}

} // namespace
