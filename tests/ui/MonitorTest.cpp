// The monitor a run opens on. These cases run again on two monitors of different sizes side by
// side, the second not the primary one (ui.two_monitors).
#include "Globals.h"
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

// A dialog across two monitors is on the screens all the same: a change of the screens leaves it
// where the user put it. With a part beyond every monitor (below the shorter one), it goes wholly
// onto the monitor holding most of it, no farther than it must.
TEST(MonitorDialog, AcrossTwoMonitorsItStaysUnlessAPartIsOffThemBoth) {
    const QList<QScreen*> Screens = QGuiApplication::screens();
    if (Screens.size() < 2)
        GTEST_SKIP() << "one screen: nothing to lie across";
    const QRect Left = Screens[0]->geometry(), Right = Screens[1]->geometry();
    ASSERT_EQ(Left.right() + 1, Right.left()) << "the monitors are not side by side";
    TparamFrm Dlg;
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    const QSize Frame = Dlg.frameGeometry().size();

    // A third on the left monitor, the rest on the right one.
    const QPoint Across(Right.left() - Frame.width() / 3, Left.top() + 40);
    Dlg.move(Across);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().topLeft() == Across; }));
    Dlg.KeepOnScreen();
    QCoreApplication::processEvents();
    EXPECT_EQ(Dlg.frameGeometry().topLeft(), Across);

    // Lower, its left third below the shorter left monitor: off both, so onto the right one.
    ASSERT_GT(Right.height(), Left.height());
    const QPoint Below(Across.x(), Left.bottom() - Frame.height() / 2);
    Dlg.move(Below);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().topLeft() == Below; }));
    Dlg.KeepOnScreen();
    const QRect Area = Screens[1]->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Area.contains(Dlg.frameGeometry()); }))
        << Text(Dlg.frameGeometry()) << " is not inside " << Text(Area);
    EXPECT_EQ(Dlg.frameGeometry().topLeft(), QPoint(Area.left(), Below.y()));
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

} // namespace
