// The run and the screens it is shown on: the monitor a run opens on, a run whose window changes
// its size, the dialog after the screens change, and the physics at a fixed size against the
// trace tool. The Monitor cases run again on two monitors of different sizes side by side, and
// the Desktop cases at scale 1.5 and 2 (see CMakeLists.txt).
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

/// A rectangle as "x,y WxH", for messages.
std::string Text(const QRect& R) {
    return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) +
           "x" + std::to_string(R.height());
}

void Activate(TmainFrm& Window) {
    QEvent Activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&Window, &Activation);
}

/// The device pixels the core's ring about the logical centre (Cx, Cy) covers at scale S: from
/// S(c - 32) to S(c + 32) - 1 on each axis.
QRect RingSpan(int Cx, int Cy, double S) {
    const double Outer = CoreRadius * S;
    return PixelSpan(int(std::lround(S * Cx - Outer)), int(std::lround(S * Cy - Outer)),
                     int(std::lround(S * Cx + Outer)) - 1, int(std::lround(S * Cy + Outer)) - 1);
}

/// The lit pixels of Image within Area (device pixels); their bounds in Image's coordinates.
TLitPixels LitWithin(const QImage& Image, const QRect& Area) {
    const QRect Inside = Area & Image.rect();
    TLitPixels Lit = LitPixels(Image.copy(Inside));
    if (Lit.Count > 0)
        Lit.Bounds.translate(Inside.topLeft());
    return Lit;
}

// ---- The monitor a run opens on -----------------------------------------------------------

// Whatever screen it is given, the run covers that screen full screen, with the screen's size as
// its walls and the field's marker at the screen's centre.
TEST(MonitorRun, CoversTheScreenItIsGivenWithItsSizeAsWallsAndCentre) {
    for (QScreen* Screen : QGuiApplication::screens()) {
        SCOPED_TRACE(Screen->name().toStdString());
        const QRect Area = Screen->geometry();
        TmainFrm Window(nullptr, Screen);
        Settings = QuietSettings();
        Settings.PotKind = pkAttractive;
        Window.tmr->stop();
        EXPECT_EQ(Window.ScreenSize().W, Area.width());
        EXPECT_EQ(Window.ScreenSize().H, Area.height());
        const double S = Screen->devicePixelRatio();
        EXPECT_EQ(Window.Canvas().size(), Area.size() * S);

        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

        EXPECT_EQ(Window.windowHandle()->screen(), Screen);
        EXPECT_EQ(Window.windowHandle()->visibility(), QWindow::FullScreen);
        EXPECT_EQ(Text(Window.geometry()), Text(Area));
        Activate(Window);
        EXPECT_EQ(LitPixels(Window.Canvas()).Bounds,
                  RingSpan(Area.width() / 2, Area.height() / 2, S));
    }
}

// The dialog is moved onto each screen in turn (most of it, with a part beyond the screen's
// edge where there is another screen); Start opens the run on that screen.
TEST(MonitorDialog, StartOpensTheRunOnTheScreenHoldingMostOfTheDialog) {
    for (QScreen* Screen : QGuiApplication::screens()) {
        SCOPED_TRACE(Screen->name().toStdString());
        TparamFrm Dlg;
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
        // Two thirds of the dialog on the screen, a third beyond its left edge.
        const QRect Area = Screen->geometry();
        Dlg.move(Area.left() - Dlg.frameGeometry().width() / 3, Area.top() + 20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().top() == Area.top() + 20; }));

        EXPECT_EQ(Dlg.RunScreen(), Screen);
        QRect Covered;
        TScreenSize Walls;
        QScreen* Shown = nullptr;
        TRunCloser Closer;
        Closer.OnWindow = [&](TmainFrm& Run) {
            Covered = Run.geometry();
            Walls = Run.ScreenSize();
            Shown = Run.windowHandle()->screen();
        };
        Dlg.btnOK->click();

        ASSERT_EQ(Closer.Runs(), 1);
        EXPECT_EQ(Shown, Screen);
        EXPECT_EQ(Text(Covered), Text(Area));
        EXPECT_EQ(Walls.W, Area.width());
        EXPECT_EQ(Walls.H, Area.height());
    }
}

struct TMostOfCase {
    const char* Name;
    QRect Frame;
    qsizetype Expected;
};

class MonitorMostOfTest : public ::testing::TestWithParam<TMostOfCase> {};

// LEFT 1280x720 at 0,0 and RIGHT 1920x1080 at 1280,0, as two monitors of one X screen.
TEST_P(MonitorMostOfTest, PicksTheAreaHoldingMostOfTheFrame) {
    const QList<QRect> Areas = {QRect(0, 0, 1280, 720), QRect(1280, 0, 1920, 1080)};
    EXPECT_EQ(TparamFrm::MostOf(GetParam().Frame, Areas), GetParam().Expected);
}

const TMostOfCase MostOfCases[] = {
    {"WhollyOnTheFirst", QRect(100, 100, 400, 450), 0},
    {"WhollyOnTheSecond", QRect(2000, 300, 400, 450), 1},
    {"MostlyOnTheSecond", QRect(1180, 100, 400, 450), 1},
    {"MostlyOnTheFirst", QRect(1000, 100, 400, 450), 0},
    // Half its width on each, but the first ends at 720: more of it lies on the second.
    {"BelowTheFirstsBottom", QRect(1080, 500, 400, 450), 1},
    {"PartlyOffEveryScreen", QRect(-300, -200, 400, 450), 0},
    {"OffEveryScreen", QRect(5000, 100, 400, 450), -1},
};

INSTANTIATE_TEST_SUITE_P(Frames, MonitorMostOfTest, ::testing::ValuesIn(MostOfCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- The dialog after the screens change ------------------------------------------------------

struct TPlaceCase {
    const char* Name;
    QRect Frame;
    QPoint Expected;
};

class DialogPlaceTest : public ::testing::TestWithParam<TPlaceCase> {};

// A 1280x720 screen that was 1920x1080 a moment ago.
TEST_P(DialogPlaceTest, MovesTheFrameOnlyAsFarAsItMustToLieInside) {
    EXPECT_EQ(TparamFrm::PlacedInside(GetParam().Frame, QRect(0, 0, 1280, 720)),
              GetParam().Expected);
}

const TPlaceCase PlaceCases[] = {
    {"InsideStays", QRect(100, 100, 410, 480), QPoint(100, 100)},
    {"ButtonsBelowTheBottom", QRect(757, 300, 410, 480), QPoint(757, 240)},
    {"BeyondTheRightAndBottom", QRect(1500, 900, 410, 480), QPoint(870, 240)},
    {"AboveAndLeft", QRect(-50, -30, 410, 480), QPoint(0, 0)},
    {"TallerThanTheScreenKeepsItsTitle", QRect(100, 300, 410, 800), QPoint(100, 0)},
};

INSTANTIATE_TEST_SUITE_P(Frames, DialogPlaceTest, ::testing::ValuesIn(PlaceCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DialogOnScreen, APartOffTheScreenComesBackWholeAWindowOnItStays) {
    TparamFrm Dlg;
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    const QRect Screen = Dlg.screen()->availableGeometry();

    // Where a screen that shrank left it: its button row below the bottom, beyond the right.
    const QPoint Off = Screen.bottomRight() - QPoint(200, 150);
    Dlg.move(Off);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().topLeft() == Off; }));
    Dlg.KeepOnScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Screen.contains(Dlg.frameGeometry()); }))
        << Text(Dlg.frameGeometry()) << " is not inside " << Text(Screen);
    // Moved no farther than it had to: against the bottom-right corner.
    EXPECT_EQ(Dlg.frameGeometry().bottomRight(), Screen.bottomRight());

    const QPoint On = Screen.topLeft() + QPoint(30, 40);
    Dlg.move(On);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().topLeft() == On; }));
    Dlg.KeepOnScreen();
    QCoreApplication::processEvents();
    EXPECT_EQ(Dlg.frameGeometry().topLeft(), On);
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

// ---- The physics at a fixed size --------------------------------------------------------------

struct TPhysicsCase {
    const char* Name;
    QSize Size;
    std::uint8_t Kind;
    std::int32_t Mass;
    double X, Y, Vx, Vy;
    int Ticks;
};

/// The numbers of the tool's "tick N pos PX PY vel VX VY field FX FY" lines, one row per tick.
std::vector<std::vector<double>> ToolTicks(const TPhysicsCase& C) {
    QProcess Tool;
    const QString Pair = QStringLiteral("%1,%2");
    Tool.start(QStringLiteral(BRIMFALL_TRACE_TOOL),
               {"--size", QStringLiteral("%1x%2").arg(C.Size.width()).arg(C.Size.height()),
                "--kind", QString::number(C.Kind), "--mass", QString::number(C.Mass), "--arrows",
                "0", "--trace", "1", "--pos", Pair.arg(C.X, 0, 'g', 17).arg(C.Y, 0, 'g', 17),
                "--vel", Pair.arg(C.Vx, 0, 'g', 17).arg(C.Vy, 0, 'g', 17), "--seed", "1", "--ticks",
                QString::number(C.Ticks)});
    EXPECT_TRUE(Tool.waitForFinished(30000));
    std::vector<std::vector<double>> Rows;
    for (const QByteArray& Line : Tool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> Words = Line.split(' ');
        if (Words.size() != 11 || Words[0] != "tick")
            continue;
        Rows.push_back({Words[3].toDouble(), Words[4].toDouble(), Words[6].toDouble(),
                        Words[7].toDouble(), Words[9].toDouble(), Words[10].toDouble()});
    }
    return Rows;
}

class RunPhysicsTest : public ::testing::TestWithParam<TPhysicsCase> {};

// A shown run whose size never changes moves exactly as the core alone does: every number of
// every tick, bouncing off the walls included.
TEST_P(RunPhysicsTest, MatchesTheTraceToolBitForBit) {
    const TPhysicsCase& C = GetParam();
    const std::vector<std::vector<double>> Expected = ToolTicks(C);
    ASSERT_EQ(Expected.size(), std::size_t(C.Ticks));

    TmainFrm Window(nullptr, QRect(QPoint(0, 0), C.Size));
    Window.tmr->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Settings = QuietSettings();
    Settings.PotKind = C.Kind;
    Settings.Mass = C.Mass;
    HoldStill(Window, C.X, C.Y, C.Vx, C.Vy);

    for (int I = 0; I < C.Ticks; ++I) {
        Window.tmrTimer();
        if (I % 50 == 0)
            QCoreApplication::processEvents();
        const TParticle& P = Window.State();
        const std::vector<double> Seen = {P.FPosition.X, P.FPosition.Y,   P.FVelocity.X,
                                          P.FVelocity.Y, P.FFieldForce.X, P.FFieldForce.Y};
        ASSERT_EQ(Seen, Expected[std::size_t(I)]) << "tick " << I + 1;
    }
}

const TPhysicsCase PhysicsCases[] = {
    {"WallsNoField", QSize(320, 200), pkNone, 10000, 10, 10, -0.5, -0.7, 300},
    {"Gravity", QSize(641, 479), pkLinear, 100, 320, 100, 0.3, 0, 400},
    {"SpringOddWidth", QSize(641, 479), pkQuadratic, 1000, 0, 239, 0, 0.01, 300},
    {"Corners", QSize(640, 480), pkCorners, 100, 330, 250, 0, 0, 300},
    {"AttractiveOrbit", QSize(1024, 768), pkAttractive, 10000, 512, 200, 0.3, 0, 400},
    {"RepulsiveOdd", QSize(999, 555), pkRepulsive, 100, 480.25, 260.75, 0.01, -0.01, 300},
};

INSTANTIATE_TEST_SUITE_P(Runs, RunPhysicsTest, ::testing::ValuesIn(PhysicsCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
