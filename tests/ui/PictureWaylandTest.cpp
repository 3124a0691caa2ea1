// The simulation window on a real Wayland compositor (headless sway), where its picture goes in
// buffers of the program's own: what the compositor shows must be the window's picture after
// ticks, after Delete and after many frames, read by another client as a screenshot tool does
// (grim); and the buffers must stay few, each frame copy only what changed, and frames wait for
// the compositor.
#include "WaylandOutput.h"
#include "mainWin.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

/// The whole output as the compositor shows it now, in device pixels, as RGB32.
QImage OnScreen() {
    QProcess Grim;
    Grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"),
                                        QStringLiteral("-")});
    if (!Grim.waitForFinished(10000) || Grim.exitCode() != 0)
        return QImage();
    return QImage::fromData(Grim.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

/// Whether the compositor comes to show the window's picture (full screen at the output's top
/// left), the event loop running meanwhile; up to ten seconds on a busy machine.
bool ScreenShowsPicture(TmainFrm& Window, QImage* Last = nullptr) {
    QElapsedTimer Waited;
    Waited.start();
    while (true) {
        QApplication::processEvents();
        const QImage Expected = Window.Canvas().convertToFormat(QImage::Format_RGB32);
        const QImage Screen = OnScreen();
        if (Last)
            *Last = Screen;
        if (!Screen.isNull() && Screen.size() == Expected.size() && Screen == Expected)
            return true;
        if (Waited.elapsed() > 10000)
            return false;
        QTest::qWait(20);
    }
}

/// How many pixels differ between the screen and the picture, for a failure's message.
std::string Differences(const QImage& Screen, const QImage& Picture) {
    if (Screen.size() != Picture.size())
        return "the screen is " + std::to_string(Screen.width()) + "x" +
               std::to_string(Screen.height()) + ", the picture " +
               std::to_string(Picture.width()) + "x" + std::to_string(Picture.height());
    int Count = 0;
    QRect Where;
    const QImage P = Picture.convertToFormat(QImage::Format_RGB32);
    for (int Y = 0; Y < Screen.height(); ++Y)
        for (int X = 0; X < Screen.width(); ++X)
            if ((Screen.pixel(X, Y) & RGB_MASK) != (P.pixel(X, Y) & RGB_MASK)) {
                ++Count;
                Where |= QRect(X, Y, 1, 1);
            }
    return std::to_string(Count) + " pixels differ, within (" + std::to_string(Where.x()) + ", " +
           std::to_string(Where.y()) + ", " + std::to_string(Where.width()) + "x" +
           std::to_string(Where.height()) + ")";
}

/// Gives the compositor's output a new mode, as a change of the screen's resolution does;
/// false when the compositor cannot be asked.
bool SetOutputMode(QSize Size) {
    // The compositor's control socket lies beside its Wayland socket.
    const QDir Runtime =
        QFileInfo(QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"))).absoluteDir();
    const QStringList Sockets =
        Runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
    if (Sockets.isEmpty())
        return false;
    QProcess Swaymsg;
    Swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-s"), Runtime.filePath(Sockets.first()),
                   QStringLiteral("output HEADLESS-1 resolution %1x%2")
                       .arg(Size.width())
                       .arg(Size.height())});
    return Swaymsg.waitForFinished(10000) && Swaymsg.exitCode() == 0;
}

bool AllBlack(const QImage& Image) {
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if ((Image.pixel(X, Y) & RGB_MASK) != 0)
                return false;
    return !Image.isNull();
}

/// The attractive source's ring and a coloured trace of discs of radius 6. (A new window sets
/// the mass to 100, as every run starts.)
TSettings TraceSettings() {
    TSettings Run;
    Run.PotKind = pkAttractive;
    Run.Colored = true;
    Run.LeaveTrace = true;
    Run.CloseOnEsc = true;
    Run.Radius = 6;
    return Run;
}

/// A shown full-screen run with the ring of its field and a coloured trace, driven by the test
/// instead of its timer.
class WaylandPicture : public ::testing::Test {
protected:
    void SetUp() override {
        Settings = TraceSettings();
        Window = std::make_unique<TmainFrm>();
        Window->tmr->stop();
        Settings.Mass = 10000;
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Output = dynamic_cast<const TWaylandOutput*>(&Window->Output());
        ASSERT_NE(Output, nullptr) << "the window does not hand the compositor buffers of its own";
        Window->State().FPosition = MakeVector(200, 150);
        Window->State().FVelocity = MakeVector(3, 1.5);
    }

    /// Ticks with the event loop running between them, as the timer does.
    void RunTicks(int Ticks) {
        for (int I = 0; I < Ticks; ++I) {
            Window->tmrTimer();
            QTest::qWait(2);
        }
    }

    /// Waits until every change has gone to the compositor in a frame.
    bool AllFramed() {
        return QTest::qWaitFor([this] { return !Output->Pending(); }, 5000);
    }

    std::unique_ptr<TmainFrm> Window;
    const TWaylandOutput* Output = nullptr;
};

TEST_F(WaylandPicture, TheScreenIsThePictureAfterTicksAndAfterDelete) {
    QImage Last;
    ASSERT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());

    // Many frames, each in a buffer the compositor has let go, brought up to date.
    RunTicks(200);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());

    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    EXPECT_TRUE(AllBlack(Last));

    // The trace starts again and reaches the screen in every buffer's turn.
    RunTicks(30);
    EXPECT_FALSE(AllBlack(Window->Canvas()));
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

// The screen's resolution changes during a run: the window follows it, and the compositor shows
// the picture at the new size, from buffers of that size, with nothing of the old size left.
TEST_F(WaylandPicture, ANewResolutionIsShownWhole) {
    RunTicks(100);
    QImage Last;
    ASSERT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    const QSize Before = Window->Canvas().size();
    const QSize Smaller = Before * 3 / 4;

    ASSERT_TRUE(SetOutputMode(Smaller));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Canvas().size() == Smaller; }, 10000));
    RunTicks(50);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    EXPECT_LE(Output->Counts().Buffers, 3);

    ASSERT_TRUE(SetOutputMode(Before));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Canvas().size() == Before; }, 10000));
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

TEST_F(WaylandPicture, AFewBuffersServeAWholeRun) {
    RunTicks(300);
    ASSERT_TRUE(AllFramed());

    EXPECT_GE(Output->Counts().Frames, 20);
    EXPECT_LE(Output->Counts().BuffersMade, 3);
}

TEST_F(WaylandPicture, AFrameCopiesOnlyWhatChanged) {
    RunTicks(20);
    ASSERT_TRUE(AllFramed());
    const TWaylandOutput::TCounts Before = Output->Counts();

    RunTicks(100);
    ASSERT_TRUE(AllFramed());

    // A tick changes the squares of two discs of radius 6 (the new one and, with colours, the
    // old one redrawn), each a few hundred logical pixels; every buffer gets each change once.
    // A frame that copied the whole window would write that many pixels at once.
    const long long Written = Output->Counts().PixelsWritten - Before.PixelsWritten;
    const long long Window = static_cast<long long>(this->Window->Canvas().width()) *
                             this->Window->Canvas().height();
    const double Ratio = this->Window->Canvas().devicePixelRatio();
    EXPECT_LE(Written, static_cast<long long>(100 * 3 * 1200 * Ratio * Ratio));
    EXPECT_LT(Written, Window);
}

TEST_F(WaylandPicture, FramesWaitForTheCompositor) {
    ASSERT_TRUE(ScreenShowsPicture(*Window));
    ASSERT_TRUE(AllFramed());
    // The compositor lets go of all but the buffer it shows, and answers the last frame.
    QTest::qWait(300);
    const int Before = Output->Counts().Frames;

    // Ticks with no event handled between them: the compositor's answer to the first frame
    // cannot come, so the rest gather into the next, though buffers are free.
    for (int I = 0; I < 50; ++I)
        Window->tmrTimer();

    EXPECT_LE(Output->Counts().Frames - Before, 1);
    EXPECT_TRUE(Output->Pending());
    QImage Last;
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

/// How many of the program's frame buffers are mapped in its memory now.
int FrameBuffersMapped() {
    QFile Maps(QStringLiteral("/proc/self/maps"));
    if (!Maps.open(QIODevice::ReadOnly))
        return -1;
    return int(Maps.readAll().count("memfd:brimfall-frame"));
}

// Runs one after another in one session, each with a trace and a Delete: each window's buffers go
// with it, mapped memory and compositor objects alike (the latter the leak checker sees at exit).
TEST(WaylandManyRuns, EveryRunsBuffersGoWithItsWindow) {
    Settings = TraceSettings();
    for (int Run = 0; Run < 20; ++Run) {
        auto Window = std::make_unique<TmainFrm>();
        Window->tmr->stop();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        for (int I = 0; I < 20; ++I) {
            Window->tmrTimer();
            QTest::qWait(2);
        }
        QTest::keyClick(Window.get(), Qt::Key_Delete);
        QTest::qWait(20);
        ASSERT_GT(FrameBuffersMapped(), 0) << "run " << Run << " made no buffer of its own";
        Window->close();
        Window.reset();
        QApplication::processEvents();
    }
    EXPECT_EQ(FrameBuffersMapped(), 0);
}

} // namespace

int main(int Argc, char** Argv) {
    ::testing::InitGoogleTest(&Argc, Argv);
    QApplication App(Argc, Argv);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fprintf(stderr, "these tests need a Wayland compositor (scripts/with-sway runs one)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
