// The reference a run is measured against: the same simulation painted the plain Qt way. A
// full-screen widget keeps a QImage, every 10 ms tick draws the particle with a QPainter
// ellipse into it and asks for the repaint of that rectangle, and the paint handler copies the
// exposed rectangle to the screen. brimfall-live runs it beside the program.
//
// It counts as frames its paint events, each one flush of Qt's backing store (on X11 an image
// of each rectangle painted, on Wayland a commit with those rectangles as damage), and as bytes
// the pixels it paints into the backing store for them. What Qt copies besides on Wayland (its
// whole buffer into another while the compositor holds the first) is not counted.
//
//   brimfall-live-naive [--seconds N] [--kind K] [--colored 0|1] [--trace 0|1] [--radius R]
//                       [--mass M]
#include "Discs.h"
#include "LiveProbe.h"
#include "LiveRun.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtMath>

namespace {

class TNaiveWindow : public QWidget {
public:
    TNaiveWindow(const TLiveOptions& Options, TLiveProbe& Probe)
        : FProbe(Probe), FRun(Options, PrimaryScreenSize()) {
        const QScreen* Screen = QGuiApplication::primaryScreen();
        FImage =
            QImage(Screen->geometry().size() * Screen->devicePixelRatio(), QImage::Format_RGB32);
        FImage.setDevicePixelRatio(Screen->devicePixelRatio());
        FImage.fill(Qt::black);
        setAttribute(Qt::WA_StaticContents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::BlankCursor);
        FTimer.setInterval(10);
        FTimer.setTimerType(Qt::PreciseTimer);
        connect(&FTimer, &QTimer::timeout, this, &TNaiveWindow::Tick);
        FTimer.start();
        FCounter.SetSize(FImage.width(), FImage.height());
    }

    TFrameCounts Counts() const { return FCounter.Counts(); }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QPainter Painter(this);
        Painter.drawImage(Event->rect(), FImage, Event->rect());
        const qreal Ratio = devicePixelRatioF();
        long long Painted = 0;
        for (const QRect& Area : Event->region()) {
            const QRect Device(QPoint(qFloor(Area.x() * Ratio), qFloor(Area.y() * Ratio)),
                               QPoint(qCeil((Area.right() + 1) * Ratio) - 1,
                                      qCeil((Area.bottom() + 1) * Ratio) - 1));
            Painted += static_cast<long long>(Device.width()) * Device.height();
        }
        FCounter.Sent(Painted * 4, Painted);
    }

private:
    void Tick() {
        FProbe.Tick();
        const TTickPaint Paint = FRun.Step();
        const int R = FRun.Settings().Radius;
        QPainter Painter(&FImage);
        const double Ratio = devicePixelRatioF();
        if (Paint.Erase) {
            FCounter.Add(DiscAt(Paint.ErasePoint, R, Ratio));
            const QRect Old(Paint.ErasePoint.X - R, Paint.ErasePoint.Y - R, 2 * R, 2 * R);
            Painter.setPen(Qt::black);
            Painter.setBrush(Qt::black);
            Painter.drawEllipse(Old);
            update(Old.adjusted(-1, -1, 1, 1));
        }
        const QColor Color(RedOf(Paint.DrawColor), GreenOf(Paint.DrawColor),
                           BlueOf(Paint.DrawColor));
        FCounter.Add(DiscAt(Paint.DrawPoint, R, Ratio));
        const QRect New(Paint.DrawPoint.X - R, Paint.DrawPoint.Y - R, 2 * R, 2 * R);
        Painter.setPen(Color);
        Painter.setBrush(Color);
        Painter.drawEllipse(New);
        update(New.adjusted(-1, -1, 1, 1));
    }

    TLiveProbe& FProbe;
    TLiveRun FRun;
    QImage FImage;
    QTimer FTimer;
    TFrameCounter FCounter;
};

} // namespace

int main(int Argc, char** Argv) {
    const TLiveOptions Options = ParseLiveOptions(Argc, Argv, 1, "brimfall-live-naive");
    QApplication App(Argc, Argv);
    TLiveProbe Probe;
    TNaiveWindow Window(Options, Probe);
    Probe.CountFrames([&Window] { return Window.Counts(); });
    PrintResult(MeasureFullScreen(Window, Probe, Options.Seconds));
    return 0;
}
