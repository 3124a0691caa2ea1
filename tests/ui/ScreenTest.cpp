// The run and the screens it is shown on: the dialog after the screens change, and the physics of
// a run at a fixed size against the trace tool. (The monitor a run opens on is in MonitorTest.cpp,
// a run whose window changes its size in DesktopTest.cpp.)
#include "FieldCoverage.h"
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

TEST(RunPhysicsCases, CoverEveryField) {
    // Chaos draws from the run's own generator, which the tool's seed does not reach.
    EXPECT_TRUE(CoversEveryField(
        KindsOf(PhysicsCases, [](const TPhysicsCase& C) { return C.Kind; }), {pkChaos}));
}

} // namespace
