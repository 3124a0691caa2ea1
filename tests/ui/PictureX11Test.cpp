// The simulation window on a real X server (Xvfb), where its changes go straight to the server
// instead of through Qt's repaint: what the server shows must be the window's picture at every
// moment, also after another window covered it and after Delete.
#include "mainWin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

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

/// What the X server holds in the window now.
QImage OnServer(TmainFrm& Window) {
    QGuiApplication::sync();
    return Window.screen()
        ->grabWindow(Window.winId(), 0, 0, Window.width(), Window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

/// Whether the server shows the window's picture, waiting up to ten seconds for the window's
/// activation and repaints (a busy machine may take seconds; a picture that never arrives fails).
bool ServerShowsPicture(TmainFrm& Window) {
    const QImage Expected = Window.Canvas().convertToFormat(QImage::Format_RGB32);
    QElapsedTimer Waited;
    Waited.start();
    while (true) {
        QApplication::processEvents();
        if (OnServer(Window) == Expected)
            return true;
        if (Waited.elapsed() > 10000)
            return false;
        QTest::qWait(20);
    }
}

bool AllBlack(const QImage& Image) {
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if ((Image.pixel(X, Y) & RGB_MASK) != 0)
                return false;
    return true;
}

/// A shown run window with a field marker and a coloured trace of Ticks ticks, driven by the
/// test instead of its timer.
class X11Picture : public ::testing::Test {
protected:
    void SetUp() override {
        Settings = TSettings();
        Settings.PotKind = pkAttractive;
        Settings.Colored = true;
        Settings.LeaveTrace = true;
        Settings.CloseOnEsc = true;
        Settings.Radius = 6;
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
    // Beyond the smaller size only the ring at the restored centre is lit.
    const QImage Server = OnServer(*Window);
    const QRect Ring(Area.width() / 2 - CoreRadius, Area.height() / 2 - CoreRadius, 2 * CoreRadius,
                     2 * CoreRadius);
    int Stale = 0;
    for (int Y = 0; Y < Server.height(); ++Y)
        for (int X = 0; X < Server.width(); ++X)
            if ((X >= Small.width() || Y >= Small.height()) && !Ring.contains(X, Y))
                Stale += (Server.pixel(X, Y) & RGB_MASK) != 0;
    EXPECT_EQ(Stale, 0);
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
