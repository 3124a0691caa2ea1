// The simulation window on a real Wayland compositor (headless sway), where its picture goes in
// buffers of the program's own: what the compositor shows must be the window's picture after
// ticks, after Delete and after many frames, read by another client as a screenshot tool does
// (grim); and the buffers must stay few, each frame copy only what changed, and frames wait for
// the compositor.
#include "Globals.h"
#include "mainWin.h"
#include "wayland/WaylandOutput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

/// The compositor's control socket, beside its Wayland socket; empty when there is none.
QString SwaySocket() {
    const QDir Runtime =
        QFileInfo(QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"))).absoluteDir();
    const QStringList Sockets =
        Runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
    return Sockets.isEmpty() ? QString() : Runtime.filePath(Sockets.first());
}

/// Asks the desktop that runs the tests (scripts/with-desktop: its controls' socket in
/// BRIMFALL_DESKTOP_CONTROL) Request; gives its answer after "ok" (perhaps empty), or a null
/// string when there is no such desktop or it could not do it (said on standard output).
QString AskDesktop(const QString& Request) {
    const QByteArray Path = qgetenv("BRIMFALL_DESKTOP_CONTROL");
    sockaddr_un Address{};
    if (Path.isEmpty() || std::size_t(Path.size()) >= sizeof Address.sun_path)
        return QString();
    Address.sun_family = AF_UNIX;
    std::memcpy(Address.sun_path, Path.constData(), std::size_t(Path.size()));
    const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return QString();
    QByteArray Answer;
    const QByteArray Line = Request.toUtf8() + '\n';
    if (connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0 &&
        write(Socket, Line.constData(), std::size_t(Line.size())) == Line.size()) {
        char Chunk[256];
        for (ssize_t Read;
             !Answer.contains('\n') && (Read = read(Socket, Chunk, sizeof Chunk)) > 0;)
            Answer.append(Chunk, Read);
    }
    close(Socket);
    const QString Text = QString::fromUtf8(Answer).trimmed();
    if (Text == QLatin1String("ok"))
        return QStringLiteral("");
    if (Text.startsWith(QLatin1String("ok ")))
        return Text.mid(3);
    std::printf("the desktop's answer to \"%s\": %s\n", qPrintable(Request), qPrintable(Text));
    return QString();
}

/// Whether the tests run inside a desktop of the end-to-end tests rather than on sway.
bool InDesktop() {
    return !qEnvironmentVariableIsEmpty("BRIMFALL_DESKTOP_CONTROL");
}

/// The scale of the compositor's output (1, 2, 1.5) now, as the compositor has it; 0 when it
/// cannot be asked.
qreal OutputScaleNow() {
    if (InDesktop())
        return AskDesktop(QStringLiteral("scale")).toDouble();
    const QString Socket = SwaySocket();
    if (Socket.isEmpty())
        return 0.0;
    QProcess Swaymsg;
    Swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), Socket, QStringLiteral("-r"),
                                              QStringLiteral("-t"), QStringLiteral("get_outputs")});
    if (!Swaymsg.waitForFinished(10000) || Swaymsg.exitCode() != 0)
        return 0.0;
    const QJsonArray Outputs = QJsonDocument::fromJson(Swaymsg.readAllStandardOutput()).array();
    return Outputs.isEmpty() ? 0.0
                             : Outputs.first().toObject().value(QStringLiteral("scale")).toDouble();
}

/// The scale the compositor's output had when the tests began.
qreal OutputScale() {
    static const qreal Scale = OutputScaleNow();
    return Scale;
}

/// The whole output as the compositor shows it now, in device pixels at the output's scale
/// Scale, as RGB32. grim takes by default the highest whole scale the outputs announce (2 for an
/// output at 1.5) and would resample the output's pixels to it.
QImage OnScreen(qreal Scale) {
    if (InDesktop()) {
        const QString Path = QDir::temp().filePath(
            QStringLiteral("brimfall-screen-%1.ppm").arg(QCoreApplication::applicationPid()));
        const QImage Screen = AskDesktop(QStringLiteral("shot ") + Path).isNull()
                                  ? QImage()
                                  : QImage(Path, "PPM").convertToFormat(QImage::Format_RGB32);
        QFile::remove(Path);
        return Screen;
    }
    QProcess Grim;
    Grim.start(QStringLiteral("grim"),
               {QStringLiteral("-s"), QString::number(Scale), QStringLiteral("-t"),
                QStringLiteral("ppm"), QStringLiteral("-")});
    if (!Grim.waitForFinished(10000) || Grim.exitCode() != 0)
        return QImage();
    return QImage::fromData(Grim.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

/// Whether the compositor comes to show the window's picture (full screen at the output's top
/// left), the event loop running meanwhile; up to ten seconds on a busy machine.
bool ScreenShowsPicture(TmainFrm& Window, QImage* Last = nullptr, qreal Scale = OutputScale()) {
    QElapsedTimer Waited;
    Waited.start();
    while (true) {
        QApplication::processEvents();
        const QImage Expected = Window.Canvas().convertToFormat(QImage::Format_RGB32);
        const QImage Screen = OnScreen(Scale);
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
    const QString Socket = SwaySocket();
    if (Socket.isEmpty())
        return false;
    QProcess Swaymsg;
    Swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), Socket,
                                              QStringLiteral("output HEADLESS-1 resolution %1x%2")
                                                  .arg(Size.width())
                                                  .arg(Size.height())});
    return Swaymsg.waitForFinished(10000) && Swaymsg.exitCode() == 0;
}

/// Gives the compositor's output the scale Scale and the mode that keeps its logical size
/// Logical, as a monitor given another scale in the display settings; false when the compositor
/// cannot be asked.
bool SetOutputScale(QSize Logical, qreal Scale) {
    const QString Socket = SwaySocket();
    if (Socket.isEmpty())
        return false;
    const QSize Mode = (QSizeF(Logical) * Scale).toSize();
    QProcess Swaymsg;
    Swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-s"), Socket,
                   QStringLiteral("output HEADLESS-1 mode %1x%2 scale %3")
                       .arg(Mode.width())
                       .arg(Mode.height())
                       .arg(Scale)});
    return Swaymsg.waitForFinished(10000) && Swaymsg.exitCode() == 0;
}

/// Gives the compositor's output the scale Scale with its mode kept, as a user gives a monitor
/// another scale in the display settings; false when the compositor cannot be asked.
bool SetOutputScaleKeepingMode(qreal Scale) {
    if (InDesktop())
        return !AskDesktop(QStringLiteral("scale %1").arg(Scale)).isNull();
    const QString Socket = SwaySocket();
    if (Socket.isEmpty())
        return false;
    QProcess Swaymsg;
    Swaymsg.start(
        QStringLiteral("swaymsg"),
        {QStringLiteral("-s"), Socket, QStringLiteral("output HEADLESS-1 scale %1").arg(Scale)});
    return Swaymsg.waitForFinished(10000) && Swaymsg.exitCode() == 0;
}

/// Waits until Qt has the output's new scale Scale for its screen, so that a window made after
/// a test that changed the scale starts at the scale it ends at; whether it came.
bool QtHasScale(qreal Scale) {
    return QTest::qWaitFor(
        [Scale] { return QGuiApplication::primaryScreen()->devicePixelRatio() == Scale; }, 10000);
}

/// Runs a sway command on the window of this process; false when it cannot be run or fails.
bool OnOwnWindow(const QString& Command) {
    const QString Socket = SwaySocket();
    if (Socket.isEmpty())
        return false;
    QProcess Swaymsg;
    Swaymsg.start(
        QStringLiteral("swaymsg"),
        {QStringLiteral("-s"), Socket,
         QStringLiteral("[pid=%1] %2").arg(QCoreApplication::applicationPid()).arg(Command)});
    return Swaymsg.waitForFinished(10000) && Swaymsg.exitCode() == 0;
}

/// The smallest rectangle holding every pixel of Image that is not black; null when none is.
QRect LitBounds(const QImage& Image) {
    QRect Lit;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if ((Image.pixel(X, Y) & RGB_MASK) != 0)
                Lit |= QRect(X, Y, 1, 1);
    return Lit;
}

bool AllBlack(const QImage& Image) {
    return !Image.isNull() && LitBounds(Image).isNull();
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

/// Ticks Window with the event loop running between them, as its timer does.
void RunTicks(TmainFrm& Window, int Ticks) {
    for (int I = 0; I < Ticks; ++I) {
        Window.tmrTimer();
        QTest::qWait(2);
    }
}

/// How many ticks of Window's go to one showing of what they paint (several at 60 Hz).
int TicksPerShowing(const TmainFrm& Window) {
    return TPicture::TicksPerShow(Window.screen()->refreshRate(), Window.tmr->interval());
}

/// Ticks Window through one showing, with no events handled in between: a new size or ratio,
/// which comes with the events or with a showing's first tick, starts a showing, so that the
/// run ends on a tick that shows what the ticks painted.
void TickAShowing(TmainFrm& Window) {
    for (int I = TicksPerShowing(Window); I > 0; --I)
        Window.tmrTimer();
}

/// A new full-screen run with the ring of its field and a coloured trace, driven by the test
/// instead of its timer, shown; null when it does not come on the screen.
std::unique_ptr<TmainFrm> ShownTraceRun() {
    Settings = TraceSettings();
    auto Window = std::make_unique<TmainFrm>();
    Window->tmr->stop();
    Settings.Mass = 10000;
    Window->show();
    if (!QTest::qWaitForWindowExposed(Window.get()))
        return nullptr;
    return Window;
}

/// Expects Damage (buffer pixels) to cover every device pixel that differs between Before and
/// After, and little more: the discs' squares and a pixel around, at the picture's ratio.
void ExpectDamageIsWhatChanged(const QRegion& Damage, const QImage& Before, const QImage& After) {
    QRect Changed;
    int Uncovered = 0;
    for (int Y = 0; Y < After.height(); ++Y)
        for (int X = 0; X < After.width(); ++X)
            if (After.pixel(X, Y) != Before.pixel(X, Y)) {
                Changed |= QRect(X, Y, 1, 1);
                Uncovered += !Damage.contains(QPoint(X, Y));
            }
    ASSERT_FALSE(Changed.isEmpty());
    EXPECT_EQ(Uncovered, 0);
    const int Margin = int(std::ceil(2 * After.devicePixelRatio())) + 1;
    const QRect Around = Changed.adjusted(-Margin, -Margin, Margin, Margin);
    EXPECT_TRUE(Around.contains(Damage.boundingRect()))
        << "damage within " << Damage.boundingRect().x() << "," << Damage.boundingRect().y() << " "
        << Damage.boundingRect().width() << "x" << Damage.boundingRect().height()
        << ", the frame changed " << Changed.x() << "," << Changed.y() << " " << Changed.width()
        << "x" << Changed.height();
}

/// A shown full-screen run with the ring of its field and a coloured trace, driven by the test
/// instead of its timer.
class WaylandPicture : public ::testing::Test {
protected:
    void SetUp() override {
        Window = ShownTraceRun();
        ASSERT_NE(Window, nullptr);
        Output = dynamic_cast<const TWaylandOutput*>(&Window->Output());
        ASSERT_NE(Output, nullptr) << "the window does not hand the compositor buffers of its own";
        // At a fractional scale the compositor tells the window its scale once the window is on
        // the screen; the tests' ticks start at the window's lasting ratio.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return Window->Canvas().devicePixelRatio() == OutputScale(); }, 10000));
        Window->State().FPosition = MakeVector(200, 150);
        Window->State().FVelocity = MakeVector(3, 1.5);
    }

    void RunTicks(int Ticks) { ::RunTicks(*Window, Ticks); }

    /// Ticks at the timer's pace for Milliseconds, handling events between the ticks or none at
    /// all, and ends on a tick that shows what the ticks painted (several ticks may go to one
    /// showing), so that the picture holds nothing the output has not been given.
    void TickFor(int Milliseconds, bool HandleEvents) {
        const int PerShow = TicksPerShowing(*Window);
        QElapsedTimer Ran;
        Ran.start();
        for (int Ticks = 0; Ran.elapsed() < Milliseconds || Ticks % PerShow != 0; ++Ticks) {
            Window->tmrTimer();
            if (HandleEvents)
                QTest::qWait(10);
            else
                QThread::msleep(10);
        }
    }

    /// Ticks until one tick makes a frame (several ticks may go to one showing), ten at most.
    void TickUntilAFrame() {
        const int Frames = Output->Counts().Frames;
        for (int I = 0; I < 10 && Output->Counts().Frames == Frames; ++I) {
            Window->tmrTimer();
            // Not yet shown after 100 ms: the next tick.
            static_cast<void>(
                QTest::qWaitFor([this, Frames] { return Output->Counts().Frames > Frames; }, 100));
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

// The window's first frame is black alone, its picture (the field's ring) in the next: the
// compositor may tell the window its scale only once the window shows, and a first picture of
// the screen's whole scale would show shrunk until then.
TEST_F(WaylandPicture, TheFirstFrameIsBlackAlone) {
    QImage Last;
    ASSERT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    EXPECT_FALSE(AllBlack(Last));
    EXPECT_EQ(Output->Counts().BlankFrames, 1);
    EXPECT_GE(Output->Counts().Frames, 2);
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
    EXPECT_LE(Output->Counts().Buffers, 2);

    ASSERT_TRUE(SetOutputMode(Before));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Canvas().size() == Before; }, 10000));
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

TEST_F(WaylandPicture, AFewBuffersServeAWholeRun) {
    // Ticks until the run has made many frames: how many a number of ticks makes depends on how
    // soon the compositor asks for the next (under load, 300 ticks made 18).
    for (int Ticks = 0; Ticks < 3000 && Output->Counts().Frames < 20; Ticks += 10)
        RunTicks(10);
    ASSERT_TRUE(AllFramed());

    EXPECT_GE(Output->Counts().Frames, 20);
    // At a fractional scale the window's first buffer is of the screen's whole scale: the
    // compositor tells the window its scale once the window is on the screen.
    EXPECT_LE(Output->Counts().BuffersMadeThisSize, 2);
    EXPECT_LE(Output->Counts().Buffers, 2);
    EXPECT_EQ(Output->Counts().BuffersMadeThisSize == Output->Counts().BuffersMade,
              OutputScale() == std::floor(OutputScale()));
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
    const long long Window =
        static_cast<long long>(this->Window->Canvas().width()) * this->Window->Canvas().height();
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

// The damage a frame gives the compositor covers every device pixel the frame changed, and
// little more (the discs' squares and a pixel around): in buffer pixels at scale 2, and rounded
// outwards where a fractional scale makes the window's pixels finer than the surface's.
TEST_F(WaylandPicture, AFramesDamageIsWhatChangedInDevicePixels) {
    RunTicks(20);
    ASSERT_TRUE(AllFramed());
    QTest::qWait(300);
    const QImage Before = Window->Canvas().copy();
    const int Frames = Output->Counts().Frames;
    TickUntilAFrame();
    ASSERT_EQ(Output->Counts().Frames, Frames + 1);
    ASSERT_FALSE(Output->Pending());

    ExpectDamageIsWhatChanged(Output->Counts().LastDamage, Before, Window->Canvas());
}

// Delete after discs all over the window blackens many separate tiles in one frame: the frame's
// damage covers every pixel it blackened, in a few rectangles (their bounding one, past 32)
// rather than one request for each.
TEST_F(WaylandPicture, ADeletesDamageCoversAllItBlackensInFewRectangles) {
    const TScreenSize Size = Window->ScreenSize();
    // Eight columns by five rows of discs, each apart from its neighbours by more than a tile.
    for (int I = 0; I < 40; ++I) {
        Window->State().FPosition =
            MakeVector(Size.W * (I % 8 + 0.5) / 8, Size.H * (I / 8 + 0.5) / 5);
        Window->tmrTimer();
    }
    ASSERT_TRUE(AllFramed());
    QTest::qWait(300);
    const QImage Before = Window->Canvas().convertToFormat(QImage::Format_RGB32);
    QRegion LitTiles;
    const int Tile = int(std::lround(64 * Before.devicePixelRatio()));
    for (int Y = 0; Y < Before.height(); ++Y)
        for (int X = 0; X < Before.width(); ++X)
            if ((Before.pixel(X, Y) & RGB_MASK) != 0)
                LitTiles += QRect(X / Tile * Tile, Y / Tile * Tile, Tile, Tile);
    ASSERT_GT(LitTiles.rectCount(), 32) << "the discs lie too close together to need many";
    const int Frames = Output->Counts().Frames;

    QTest::keyClick(Window.get(), Qt::Key_Delete);
    ASSERT_TRUE(AllFramed());
    ASSERT_EQ(Output->Counts().Frames, Frames + 1);

    const QRegion Damage = Output->Counts().LastDamage;
    EXPECT_LE(Damage.rectCount(), 32);
    int Uncovered = 0;
    for (int Y = 0; Y < Before.height(); ++Y)
        for (int X = 0; X < Before.width(); ++X)
            Uncovered += (Before.pixel(X, Y) & RGB_MASK) != 0 && !Damage.contains(QPoint(X, Y));
    EXPECT_EQ(Uncovered, 0);
    QImage Last;
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    EXPECT_TRUE(AllBlack(Last));
}

// A compositor does not answer the frame callbacks of a surface it does not show (sway, for a
// window on another workspace). The run goes on meanwhile and frames keep going, slowly, without
// the answer; shown again, the window shows its picture as it is by then.
TEST_F(WaylandPicture, FramesGoOnWhileTheCompositorDoesNotAnswer) {
    ASSERT_TRUE(ScreenShowsPicture(*Window));
    ASSERT_TRUE(OnOwnWindow(QStringLiteral("move container to workspace hidden")));
    QTest::qWait(300);
    const int Before = Output->Counts().Frames;

    TickFor(3000, true);

    // About one frame for each second a frame callback stays unanswered: neither stopped nor
    // one for each tick.
    const int Frames = Output->Counts().Frames - Before;
    EXPECT_GE(Frames, 2);
    EXPECT_LE(Frames, 5);
    ASSERT_TRUE(OnOwnWindow(QStringLiteral("move container to workspace 1")));
    QImage Last;
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

// While no answer of the compositor is handled (no buffer let go, no frame callback), the run
// goes on: frames still go, slowly, once a frame callback has waited long enough, but only in
// buffers the compositor is known to have let go, and the chain stays within its limit. Then the
// answers come, and the screen shows the picture as it is by then.
TEST_F(WaylandPicture, WithNoAnswerHandledNoHeldBufferIsUsedAndTheChainStaysSmall) {
    ASSERT_TRUE(ScreenShowsPicture(*Window));
    ASSERT_TRUE(AllFramed());
    QTest::qWait(300);
    const int Before = Output->Counts().Frames;

    TickFor(5000, false);

    // A frame every second would go without the frame callback's answer, five in all; but
    // each needs a buffer known to be free: one free at the start, and a new one up to the
    // chain's limit of two, one of which the compositor holds to show.
    EXPECT_LE(Output->Counts().Buffers, 2);
    EXPECT_LE(Output->Counts().Frames - Before, 2);
    QImage Last;
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

/// A window that Qt paints nothing of, as the run window when its output draws.
class TBareWindow : public QWidget {
public:
    TBareWindow() { setAttribute(Qt::WA_PaintOnScreen); }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// The output's first frame is black alone; the next brings the picture as it is by then: its
// damage covers what was shown before the first frame (the field's ring) as well as what was
// shown since, or the compositor keeps showing black there. The output is driven here alone, so
// that no exposure of the window's shows the whole picture again meanwhile.
TEST(WaylandOutputAlone, TheFrameAfterTheBlackOneDamagesWhatWasShownBeforeIt) {
    TBareWindow Window;
    std::unique_ptr<TWaylandOutput> Output = TWaylandOutput::For(Window);
    ASSERT_NE(Output, nullptr);
    Window.resize(640, 480);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QImage Picture(Window.size() * Window.devicePixelRatioF(), QImage::Format_RGB32);
    Picture.fill(Qt::black);
    const QRect Before(100, 100, 64, 64);
    const QRect Since(400, 200, 16, 16);
    // The first shown makes the black frame; the second waits for the compositor to ask for
    // the next frame.
    for (const QRect& Area : {Before, Since}) {
        QPainter(&Picture).fillRect(Area, Qt::white);
        Output->Show(Picture, Area);
        Output->EndFrame();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Output->Pending(); }, 5000));

    EXPECT_EQ(Output->Counts().BlankFrames, 1);
    EXPECT_EQ(Output->Counts().Frames, 2);
    const QRegion Damage = Output->Counts().LastDamage;
    EXPECT_TRUE(Damage.contains(Before) && Damage.contains(Since))
        << "the frame after the black one damaged within " << Damage.boundingRect().x() << ","
        << Damage.boundingRect().y() << " " << Damage.boundingRect().width() << "x"
        << Damage.boundingRect().height();
}

// The run's first ticks are painted before the window is on the screen, at the screen's ratio;
// the compositor may then give the window a ratio of its own (a fractional scale). The picture
// follows in the window's device pixels, those first discs included, and reaches the screen one
// to one: the same as a run whose window had its ratio before its first tick.
TEST(WaylandRatio, TheFirstTicksAreShownAtTheWindowsRatio) {
    Settings = TraceSettings();
    // Both runs alike from their first tick, colours included. No field: its marker is painted
    // once the window is shown, over what lies beneath, which would tell the two runs apart.
    Settings.PotKind = pkNone;
    RunSeed = 7;
    const auto Run = [](TmainFrm& Window) {
        Settings.Mass = 10000;
        Window.State().FPosition = MakeVector(200, 150);
        Window.State().FVelocity = MakeVector(1, 0.5);
        for (int I = 0; I < 40; ++I)
            Window.tmrTimer();
    };
    // The window has the output's scale (the compositor tells it once the window is shown).
    const auto Settled = [](TmainFrm& Window) {
        return QTest::qWaitForWindowExposed(&Window) &&
               QTest::qWaitFor(
                   [&] {
                       return Window.devicePixelRatioF() == OutputScale() &&
                              Window.Canvas().devicePixelRatio() == OutputScale();
                   },
                   10000);
    };
    const auto Close = [](std::unique_ptr<TmainFrm>& Window) {
        Window->close();
        Window.reset();
        QApplication::processEvents();
    };

    auto Early = std::make_unique<TmainFrm>();
    Early->tmr->stop();
    Run(*Early);
    Early->show();
    ASSERT_TRUE(Settled(*Early));
    QImage Last;
    EXPECT_TRUE(ScreenShowsPicture(*Early, &Last)) << Differences(Last, Early->Canvas());
    const QImage Replayed = Early->Canvas().convertToFormat(QImage::Format_RGB32);
    Close(Early);

    auto Late = std::make_unique<TmainFrm>();
    Late->tmr->stop();
    Late->show();
    ASSERT_TRUE(Settled(*Late));
    Run(*Late);
    EXPECT_TRUE(Replayed == Late->Canvas().convertToFormat(QImage::Format_RGB32))
        << Differences(Replayed, Late->Canvas());
    EXPECT_TRUE(ScreenShowsPicture(*Late, &Last)) << Differences(Last, Late->Canvas());
    Close(Late);
    RunSeed.reset();
}

// The run's monitor is given another scale, its logical size kept: the window's ratio alone
// changes (Qt 6.4 reports a size of the old scale on the way). A run whose paintings are more
// than the picture remembers cannot paint them again in the new device pixels: it starts black
// there, and the screen shows it so, with the field's marker painted again: as a run begun at
// that ratio shows.
TEST(WaylandRatio, PastWhatItRemembersANewRatioAloneStartsBlackWithTheMarker) {
    auto Window = ShownTraceRun();
    ASSERT_NE(Window, nullptr);
    const qreal Before = OutputScale();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Window->Canvas().devicePixelRatio() == Before; }, 10000));
    const QSize Logical = Window->size();
    const qreal After = Before == 2 ? 1 : 2;
    Window->State().FPosition = MakeVector(200, 150);
    Window->State().FVelocity = MakeVector(3, 1.5);
    // A disc a tick, and more of them than the picture remembers.
    for (std::size_t I = 0; I < TPicture::MostRemembered * 5 / 4; ++I) {
        Window->tmrTimer();
        if (I % 64 == 0)
            QApplication::processEvents();
    }

    ASSERT_TRUE(SetOutputScale(Logical, After));
    struct TRestore {
        QSize Logical;
        qreal Scale;
        ~TRestore() {
            SetOutputScale(Logical, Scale);
            QtHasScale(Scale);
        }
    } Restore{Logical, Before};
    const auto IsAtNewRatio = [&](const TmainFrm& Run) {
        return Run.Canvas().devicePixelRatio() == After &&
               Run.Canvas().size() == (QSizeF(Logical) * After).toSize();
    };
    // The run goes on meanwhile, a showing at a time: no trace from here on, so that the picture
    // holds one disc at most beside what a run begun at the new ratio shows. A tick alone could
    // leave its disc for the next tick's showing, which the test would never make.
    Settings.LeaveTrace = false;
    int Ticks = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (IsAtNewRatio(*Window))
                return true;
            TickAShowing(*Window);
            Ticks += TicksPerShowing(*Window);
            return false;
        },
        10000))
        << "the picture is " << Window->Canvas().width() << "x" << Window->Canvas().height()
        << " at " << Window->Canvas().devicePixelRatio() << ", the window " << Window->width()
        << "x" << Window->height() << " at " << Window->devicePixelRatioF();
    EXPECT_EQ(Window->size(), Logical);
    QImage Last;
    const auto* Output = dynamic_cast<const TWaylandOutput*>(&Window->Output());
    ASSERT_NE(Output, nullptr);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last, After))
        << Differences(Last, Window->Canvas()) << "; " << Output->Counts().Frames
        << " frames, changes " << (Output->Pending() ? "waiting" : "all framed");

    auto Fresh = std::make_unique<TmainFrm>();
    Fresh->tmr->stop();
    Fresh->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Fresh.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsAtNewRatio(*Fresh); }, 10000));
    const QImage Begun = Fresh->Canvas().convertToFormat(QImage::Format_RGB32);
    Fresh->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Fresh->isVisible(); }, 2000));
    Fresh.reset();

    EXPECT_FALSE(AllBlack(Begun));
    // The same, but for the disc of the ticks since the new ratio, if any.
    QImage Expected = Window->Canvas().convertToFormat(QImage::Format_RGB32);
    if (Ticks > 0) {
        const TPoint P = RoundVector(Window->State().FPosition);
        const int R = Settings.Radius + 1;
        const QRect Disc = QRect(int((P.X - R) * After), int((P.Y - R) * After), int(2 * R * After),
                                 int(2 * R * After)) &
                           Expected.rect();
        for (int Y = Disc.top(); Y <= Disc.bottom(); ++Y)
            for (int X = Disc.left(); X <= Disc.right(); ++X)
                Expected.setPixel(X, Y, Begun.pixel(X, Y));
    }
    EXPECT_TRUE(Expected == Begun)
        << Differences(Begun, Expected) << " (" << Ticks << " ticks to the new ratio)";
}

// The run's monitor is given another scale with its mode kept, as users change it in the display
// settings: the window's logical size and ratio change, its buffers keep their size in device
// pixels. Each time, the screen comes to show the run's picture at the new ratio, pixel for
// pixel (a surface told no new buffer scale shows a corner of the picture, magnified or shrunk,
// for good). From the whole scales to the other and back; from 1.5 to 1 and back where Qt takes
// the fractional scale.
TEST(WaylandRatio, AScaleChangedWithTheModeKeptIsShownAtTheNewRatio) {
    auto Window = ShownTraceRun();
    ASSERT_NE(Window, nullptr);
    const qreal Start = OutputScale();
    // The monitor's mode, in device pixels: the picture of a run that covers it. The window is
    // exposed before it is full screen (GNOME Shell 50 first gives it the screen less its top
    // bar), and on a loaded machine the full screen may come a good while later.
    const QSize Mode = Window->screen()->size() * Start;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Window->Canvas().devicePixelRatio() == Start && Window->Canvas().size() == Mode;
        },
        10000))
        << "the picture is " << Window->Canvas().width() << "x" << Window->Canvas().height()
        << " at " << Window->Canvas().devicePixelRatio() << ", the output's mode " << Mode.width()
        << "x" << Mode.height() << " at " << Start;
    struct TRestore {
        qreal Scale;
        ~TRestore() {
            SetOutputScaleKeepingMode(Scale);
            QtHasScale(Scale);
        }
    } Restore{Start};
    Window->State().FPosition = MakeVector(200, 150);
    Window->State().FVelocity = MakeVector(3, 1.5);
    RunTicks(*Window, 40);

    for (const qreal Scale : {Start == 1 ? 2.0 : 1.0, Start}) {
        ASSERT_TRUE(SetOutputScaleKeepingMode(Scale));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (Window->Canvas().devicePixelRatio() == Scale && Window->Canvas().size() == Mode)
                    return true;
                TickAShowing(*Window);
                return false;
            },
            10000))
            << "at scale " << Scale << " the picture is " << Window->Canvas().width() << "x"
            << Window->Canvas().height() << " at " << Window->Canvas().devicePixelRatio();
        // The trace goes on at the new ratio.
        RunTicks(*Window, 40);
        QImage Last;
        EXPECT_TRUE(ScreenShowsPicture(*Window, &Last, Scale))
            << "at scale " << Scale << ": " << Differences(Last, Window->Canvas())
            << "; the window at " << Window->x() << "," << Window->y() << " " << Window->width()
            << "x" << Window->height() << ", the desktop's windows: "
            << (InDesktop() ? AskDesktop(QStringLiteral("windows")) : QStringLiteral("-"))
                   .toStdString();
    }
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

// On monitors of different refresh rates, a run paces its frames by its own monitor's: its
// changes reach the screen every other tick (of 10 ms) at 60 Hz and every third at 30 Hz, on the
// primary monitor or not.
TEST(WaylandPace, EachRunIsPacedByItsOwnMonitor) {
    const QList<QScreen*> Screens = QGuiApplication::screens();
    ASSERT_EQ(Screens.size(), 2) << "these tests need two outputs, at 60 and 30 Hz";
    Settings = TraceSettings();
    for (QScreen* Screen : Screens) {
        const double Rate = Screen->refreshRate();
        ASSERT_TRUE(std::lround(Rate) == 60 || std::lround(Rate) == 30) << Rate;
        const int Expected = std::lround(Rate) == 60 ? 2 : 3;
        auto Window = std::make_unique<TmainFrm>(nullptr, Screen);
        Window->tmr->stop();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        EXPECT_EQ(Window->screen(), Screen);
        const auto* Output = dynamic_cast<const TWaylandOutput*>(&Window->Output());
        ASSERT_NE(Output, nullptr);
        // The marker's frame is out and answered: a change now goes in a frame at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Output->Pending(); }, 5000));
        QTest::qWait(300);
        const int Frames = Output->Counts().Frames;

        int Ticks = 0;
        while (Ticks < 10 && Output->Counts().Frames == Frames && !Output->Pending()) {
            Window->tmrTimer();
            ++Ticks;
        }
        EXPECT_EQ(Ticks, Expected)
            << "on " << Screen->name().toStdString() << " at " << Rate << " Hz";
        Window->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 2000));
        Window.reset();
        QApplication::processEvents();
    }
}

// A scale factor of Qt's own on top of the compositor's (QT_SCALE_FACTOR=1.5 on an output of
// scale 1) gives the window a fractional ratio, which the program's own buffers leave to Qt's
// repaint (a buffer must be a whole multiple of its surface's scale, which a fractional ratio
// cannot promise); the screen still shows the picture pixel for pixel, after ticks and after
// Delete.
TEST(WaylandQtScale, AFractionalRatioOfQtsOwnIsRepaintedPixelForPixel) {
    auto Window = ShownTraceRun();
    ASSERT_NE(Window, nullptr);
    ASSERT_EQ(Window->devicePixelRatioF(), 1.5) << "QT_SCALE_FACTOR=1.5 is not set";
    EXPECT_EQ(dynamic_cast<const TWaylandOutput*>(&Window->Output()), nullptr);
    Window->State().FPosition = MakeVector(200, 150);
    Window->State().FVelocity = MakeVector(3, 1.5);
    QImage Last;
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    EXPECT_FALSE(AllBlack(Last));

    RunTicks(*Window, 100);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
    EXPECT_TRUE(AllBlack(Last));
    RunTicks(*Window, 30);
    EXPECT_TRUE(ScreenShowsPicture(*Window, &Last)) << Differences(Last, Window->Canvas());
}

// A shown run window closed ends once the answer to its last frame is in, so that Qt's thread
// that handles that answer is done with the window before it goes; meanwhile the run has
// stopped. A window never shown has no frame to wait for and goes at once.
TEST(WaylandClose, AShownRunWindowGoesOnceItsLastFrameIsAnswered) {
    Settings = TraceSettings();
    auto Window = std::make_unique<TmainFrm>();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    QTest::qWait(200);

    Window->close();
    EXPECT_TRUE(Window->isVisible()) << "the window went before the answer to its last frame";
    EXPECT_FALSE(Window->tmr->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 2000));

    TmainFrm NeverShown;
    EXPECT_TRUE(NeverShown.close());
}

/// The requests this process sends the compositor while the log lives, as libwayland writes them
/// when WAYLAND_DEBUG=client (read when the connection is made): standard error goes to a file
/// meanwhile. What reaches the compositor, rather than the output's own record of it.
class TProtocolLog {
public:
    TProtocolLog() : FFile(std::tmpfile()) {
        std::fflush(stderr);
        FSaved = dup(STDERR_FILENO);
        if (FFile)
            dup2(fileno(FFile), STDERR_FILENO);
    }
    ~TProtocolLog() {
        std::fflush(stderr);
        if (FSaved >= 0) {
            dup2(FSaved, STDERR_FILENO);
            close(FSaved);
        }
        if (FFile)
            std::fclose(FFile);
    }
    TProtocolLog(const TProtocolLog&) = delete;
    TProtocolLog& operator=(const TProtocolLog&) = delete;

    /// The requests so far, each as "interface", object, "request" and its arguments.
    struct TRequest {
        QString Interface;
        quint32 Object = 0;
        QString Name;
        QStringList Arguments;
    };
    std::vector<TRequest> Requests() const {
        std::fflush(stderr);
        std::vector<TRequest> Found;
        if (!FFile)
            return Found;
        std::rewind(FFile);
        QByteArray Text;
        char Chunk[65536];
        for (std::size_t Read; (Read = std::fread(Chunk, 1, sizeof Chunk, FFile)) > 0;)
            Text.append(Chunk, qsizetype(Read));
        // "[ 1234.567]  -> wl_surface@9.damage_buffer(0, 0, 64, 64)"; newer libwayland may name
        // the queue before the arrow and write objects as interface#id.
        static const QRegularExpression Line(
            QStringLiteral(R"(-> (\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$)"));
        for (const QByteArray& Raw : Text.split('\n')) {
            const QRegularExpressionMatch M = Line.match(QString::fromUtf8(Raw));
            if (!M.hasMatch())
                continue;
            TRequest Request{M.captured(1), M.captured(2).toUInt(), M.captured(3), {}};
            if (!M.captured(4).isEmpty())
                for (const QString& Argument : M.captured(4).split(QStringLiteral(", ")))
                    Request.Arguments << Argument.trimmed();
            Found.push_back(Request);
        }
        std::fseek(FFile, 0, SEEK_END);
        return Found;
    }

private:
    std::FILE* FFile;
    int FSaved = -1;
};

/// The object an argument names ("wl_buffer@31", "new id wp_viewport#40"), or 0 (nil).
quint32 ObjectOf(const QString& Argument) {
    static const QRegularExpression Object(QStringLiteral(R"([@#](\d+)$)"));
    const QRegularExpressionMatch M = Object.match(Argument);
    return M.hasMatch() ? M.captured(1).toUInt() : 0;
}

/// A surface's state as the compositor has it after a commit, and what that commit damaged.
struct TCommit {
    /// The commit's place among the requests.
    std::size_t Request = 0;
    /// The buffer attached, its scale and the viewport's destination (invalid: none).
    QSize Buffer;
    int Scale = 1;
    QSize Destination;
    /// The commit's damage, by the request that gave it: in surface and in buffer pixels.
    QRegion Damage;
    QRegion DamageBuffer;

    /// The surface's size: the viewport's destination, else the buffer's over its scale.
    QSize SurfaceSize() const { return Destination.isValid() ? Destination : Buffer / Scale; }
    /// The commit's damage in buffer pixels, surface damage scaled and rounded outwards.
    QRegion InBufferPixels() const {
        QRegion All = DamageBuffer;
        const qreal Scale =
            SurfaceSize().isEmpty() ? 1 : qreal(Buffer.width()) / SurfaceSize().width();
        for (const QRect& Area : Damage)
            All += QRect(
                QPoint(int(std::floor(Area.left() * Scale)), int(std::floor(Area.top() * Scale))),
                QPoint(int(std::ceil((Area.right() + 1) * Scale)) - 1,
                       int(std::ceil((Area.bottom() + 1) * Scale)) - 1));
        return All;
    }
};

/// Every commit to the surface Surface among Requests from the request From on, in order, with
/// the state it made (from all the requests before it).
std::vector<TCommit> CommitsTo(const std::vector<TProtocolLog::TRequest>& Requests, quint32 Surface,
                               std::size_t From) {
    std::map<quint32, QSize> Buffers;
    std::map<quint32, quint32> Viewports;
    TCommit Pending;
    std::vector<TCommit> Commits;
    const auto Rect = [](const QStringList& A) {
        return QRect(A.value(0).toInt(), A.value(1).toInt(), A.value(2).toInt(),
                     A.value(3).toInt());
    };
    for (std::size_t I = 0; I < Requests.size(); ++I) {
        const TProtocolLog::TRequest& R = Requests[I];
        if (R.Name == QLatin1String("create_buffer") && R.Arguments.size() >= 4)
            Buffers[ObjectOf(R.Arguments[0])] =
                QSize(R.Arguments[2].toInt(), R.Arguments[3].toInt());
        else if (R.Name == QLatin1String("get_viewport") && R.Arguments.size() == 2)
            Viewports[ObjectOf(R.Arguments[0])] = ObjectOf(R.Arguments[1]);
        else if (R.Interface == QLatin1String("wp_viewport") &&
                 R.Name == QLatin1String("set_destination") && Viewports[R.Object] == Surface)
            Pending.Destination = QSize(R.Arguments.value(0).toInt(), R.Arguments.value(1).toInt());
        if (R.Interface != QLatin1String("wl_surface") || R.Object != Surface)
            continue;
        if (R.Name == QLatin1String("attach"))
            Pending.Buffer = Buffers[ObjectOf(R.Arguments.value(0))];
        else if (R.Name == QLatin1String("set_buffer_scale"))
            Pending.Scale = R.Arguments.value(0).toInt();
        else if (R.Name == QLatin1String("damage"))
            Pending.Damage += Rect(R.Arguments);
        else if (R.Name == QLatin1String("damage_buffer"))
            Pending.DamageBuffer += Rect(R.Arguments);
        else if (R.Name == QLatin1String("commit")) {
            Pending.Request = I;
            if (I >= From)
                Commits.push_back(Pending);
            Pending.Damage = Pending.DamageBuffer = QRegion();
        }
    }
    return Commits;
}

/// The protocol object of Window's surface.
quint32 SurfaceOf(QWidget& Window) {
    auto* Surface =
        static_cast<wl_proxy*>(QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
            "surface", Window.windowHandle()));
    return Surface ? wl_proxy_get_id(Surface) : 0;
}

/// The surface's version, which decides the request its damage goes in.
quint32 SurfaceVersion(QWidget& Window) {
    auto* Surface =
        static_cast<wl_proxy*>(QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
            "surface", Window.windowHandle()));
    return Surface ? wl_proxy_get_version(Surface) : 0;
}

/// The shown run of WaylandPicture, in a process whose requests libwayland writes to standard
/// error (WAYLAND_DEBUG=client), which a TProtocolLog reads.
class WaylandProtocol : public WaylandPicture {
protected:
    // The log from before the window is made, so that it has every buffer the window's frames
    // attach.
    void SetUp() override {
        Log = std::make_unique<TProtocolLog>();
        WaylandPicture::SetUp();
    }

    std::unique_ptr<TProtocolLog> Log;
};

// What reaches the compositor when the run's monitor is given another scale with its mode kept:
// the buffers keep their size, and the surface is told the new scale with them (a buffer scale,
// or the destination of a viewport at a fractional scale), so that its size is the window's new
// logical size; the first frame at the new ratio damages all of it.
TEST_F(WaylandProtocol, ANewRatioWithTheSameBufferSizeIsToldToTheSurface) {
    RunTicks(20);
    ASSERT_TRUE(AllFramed());
    const qreal Start = OutputScale();
    const QSize Mode = Window->Canvas().size();
    const quint32 Surface = SurfaceOf(*Window);
    ASSERT_NE(Surface, 0u);
    struct TRestore {
        qreal Scale;
        ~TRestore() {
            SetOutputScaleKeepingMode(Scale);
            QtHasScale(Scale);
        }
    } Restore{Start};
    const qreal Scale = Start == 1 ? 2 : 1;
    const std::size_t From = Log->Requests().size();

    ASSERT_TRUE(SetOutputScaleKeepingMode(Scale));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (Window->Canvas().devicePixelRatio() == Scale && Window->Canvas().size() == Mode)
                return true;
            Window->tmrTimer();
            return false;
        },
        10000));
    RunTicks(20);
    ASSERT_TRUE(AllFramed());

    const std::vector<TCommit> Commits = CommitsTo(Log->Requests(), Surface, From);
    ASSERT_FALSE(Commits.empty())
        << "no commit to the surface was seen: is WAYLAND_DEBUG=client set?";
    const QSize Logical = (QSizeF(Mode) / Scale).toSize();
    EXPECT_EQ(Commits.back().Buffer, Mode);
    EXPECT_EQ(Commits.back().SurfaceSize(), Logical)
        << "the surface is " << Commits.back().SurfaceSize().width() << "x"
        << Commits.back().SurfaceSize().height() << " at buffer scale " << Commits.back().Scale;
    const auto First = std::find_if(Commits.begin(), Commits.end(), [&](const TCommit& C) {
        return C.Buffer == Mode && C.SurfaceSize() == Logical;
    });
    ASSERT_NE(First, Commits.end());
    EXPECT_TRUE(First->InBufferPixels().contains(QRect(QPoint(0, 0), Mode)))
        << "the first frame at the new ratio damaged "
        << First->InBufferPixels().boundingRect().width() << "x"
        << First->InBufferPixels().boundingRect().height();
}

// A frame's damage as it reaches the compositor: in buffer pixels (damage_buffer) on a surface
// that takes them, covering every device pixel the frame changed and little more.
TEST_F(WaylandProtocol, AFramesDamageReachesTheCompositorInBufferPixels) {
    RunTicks(20);
    ASSERT_TRUE(AllFramed());
    QTest::qWait(300);
    const QImage Before = Window->Canvas().copy();
    const quint32 Surface = SurfaceOf(*Window);
    ASSERT_NE(Surface, 0u);
    const std::size_t From = Log->Requests().size();
    const int Frames = Output->Counts().Frames;
    TickUntilAFrame();
    ASSERT_EQ(Output->Counts().Frames, Frames + 1);
    ASSERT_FALSE(Output->Pending());

    const std::vector<TCommit> Commits = CommitsTo(Log->Requests(), Surface, From);
    ASSERT_FALSE(Commits.empty())
        << "no commit to the surface was seen: is WAYLAND_DEBUG=client set?";
    const TCommit& Frame = Commits.back();
    if (SurfaceVersion(*Window) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        EXPECT_TRUE(Frame.Damage.isEmpty())
            << "damage in surface pixels on a surface of version " << SurfaceVersion(*Window);
    }
    ExpectDamageIsWhatChanged(Frame.InBufferPixels(), Before, Window->Canvas());
}

} // namespace

int main(int Argc, char** Argv) {
    ::testing::InitGoogleTest(&Argc, Argv);
    QApplication App(Argc, Argv);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fprintf(stderr,
                     "these tests need a Wayland compositor (scripts/with-sway runs one)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
