// The monitor a run opens on. These cases run again on two monitors of different sizes side by
// side, the second not the primary one (ui.two_monitors), and the run's own cases on two monitors
// that overlap (ui.overlapping_monitors).
#include "Globals.h"
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

/// The screen's name, for messages.
std::string Name(const QScreen* Screen) {
    return Screen ? Screen->name().toStdString() : "no screen";
}

/// How many pixels of Rect lie on Area.
qint64 PixelsOn(const QRect& Rect, const QRect& Area) {
    const QRect Common = Rect & Area;
    return Common.isEmpty() ? 0 : qint64(Common.width()) * Common.height();
}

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

// The run opens on the screen it is given wherever its owner is. The owner's window may lie on
// another screen: Qt puts a dialog's window on the screen holding its centre, and a dialog whose
// centre is on one monitor may have most of it on the other. Where monitors overlap, the centre
// of the screen given lies on the owner's screen too, and a window left there would stay.
TEST(MonitorRun, OpensOnTheScreenItIsGivenWhereverItsOwnerIs) {
    const QList<QScreen*> Screens = QGuiApplication::screens();
    if (Screens.size() < 2)
        GTEST_SKIP() << "one screen: nothing to choose from";
    for (QScreen* OwnersScreen : Screens)
        for (QScreen* Given : Screens) {
            if (Given == OwnersScreen)
                continue;
            SCOPED_TRACE("owner on " + OwnersScreen->name().toStdString() + ", run given " +
                         Given->name().toStdString());
            QWidget Owner;
            Owner.setScreen(OwnersScreen);
            Owner.setGeometry(
                QRect(OwnersScreen->geometry().topLeft() + QPoint(40, 40), QSize(300, 200)));
            Owner.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&Owner));
            ASSERT_EQ(Name(Owner.windowHandle()->screen()), Name(OwnersScreen));
            Settings = QuietSettings();
            TmainFrm Window(&Owner, Given);
            Window.tmr->stop();

            Window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

            EXPECT_EQ(Name(Window.windowHandle()->screen()), Name(Given));
            EXPECT_EQ(Window.windowHandle()->visibility(), QWindow::FullScreen);
            EXPECT_EQ(Text(Window.geometry()), Text(Given->geometry()));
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

// The window's frame is what the user sees and moves: where its title bar and borders tip the
// balance, the run opens on the monitor holding most of the frame, not on the one holding most of
// the client area. Across the corner of the shorter monitor, the frame's strips along its top and
// right edges lie on the taller one, where the frame's bottom strip also lies.
TEST(MonitorDialog, TheFrameNotTheClientAreaChoosesTheRunsMonitor) {
    const QList<QScreen*> Screens = QGuiApplication::screens();
    if (Screens.size() < 2)
        GTEST_SKIP() << "one screen: nothing to choose from";
    const QRect Left = Screens[0]->geometry(), Right = Screens[1]->geometry();
    ASSERT_EQ(Left.right() + 1, Right.left()) << "the monitors are not side by side";
    ASSERT_GT(Right.height(), Left.height());
    TparamFrm Dlg;
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    const QRect ShownFrame = Dlg.frameGeometry(), ShownClient = Dlg.geometry();
    const QMargins Margins(
        ShownClient.left() - ShownFrame.left(), ShownClient.top() - ShownFrame.top(),
        ShownFrame.right() - ShownClient.right(), ShownFrame.bottom() - ShownClient.bottom());
    ASSERT_FALSE(Margins.isNull()) << "the platform gives the dialog no frame";

    // Of the places across the left monitor's bottom right corner, the one where both the frame's
    // lead on the right monitor and the client area's lead on the left one are widest.
    QPoint At;
    qint64 Lead = 0;
    for (int Y = Left.bottom() - ShownFrame.height() + 1; Y <= Left.bottom(); ++Y)
        for (int X = Left.right() - ShownFrame.width() + 1; X <= Left.right(); ++X) {
            const QRect Frame(QPoint(X, Y), ShownFrame.size());
            const QRect Client = Frame.marginsRemoved(Margins);
            const qint64 FrameLead = PixelsOn(Frame, Right) - PixelsOn(Frame, Left);
            const qint64 ClientLead = PixelsOn(Client, Left) - PixelsOn(Client, Right);
            if (std::min(FrameLead, ClientLead) > Lead) {
                Lead = std::min(FrameLead, ClientLead);
                At = Frame.topLeft();
            }
        }
    ASSERT_GT(Lead, 0) << "no place where the frame and the client area part ways";

    Dlg.move(At);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg.frameGeometry().topLeft() == At; }));
    const QRect Frame = Dlg.frameGeometry(), Client = Dlg.geometry();
    ASSERT_GT(PixelsOn(Frame, Right), PixelsOn(Frame, Left)) << Text(Frame);
    ASSERT_GT(PixelsOn(Client, Left), PixelsOn(Client, Right)) << Text(Client);

    EXPECT_EQ(Name(Dlg.RunScreen()), Name(Screens[1]));
    QRect Covered;
    QScreen* Shown = nullptr;
    TRunCloser Closer;
    Closer.OnWindow = [&](TmainFrm& Run) {
        Covered = Run.geometry();
        Shown = Run.windowHandle()->screen();
    };
    Dlg.btnOK->click();

    ASSERT_EQ(Closer.Runs(), 1);
    EXPECT_EQ(Name(Shown), Name(Screens[1]));
    EXPECT_EQ(Text(Covered), Text(Right));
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
