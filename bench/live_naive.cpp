// The reference a run is measured against: the same simulation painted the plain Qt way. A
// full-screen widget keeps a QImage, every 10 ms tick draws the particle with a QPainter
// ellipse into it and asks for the repaint of that rectangle, and the paint handler copies the
// exposed rectangle to the screen. brimfall-live runs it beside the program.
//
//   brimfall-live-naive [--seconds N] [--kind K] [--colored 0|1] [--trace 0|1] [--radius R]
//                       [--mass M]
#include "LiveProbe.h"
#include "LiveRun.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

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
    }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QPainter Painter(this);
        Painter.drawImage(Event->rect(), FImage, Event->rect());
    }

private:
    void Tick() {
        FProbe.Tick();
        const TTickPaint Paint = FRun.Step();
        const int R = FRun.Settings().Radius;
        QPainter Painter(&FImage);
        if (Paint.Erase) {
            const QRect Old(Paint.ErasePoint.X - R, Paint.ErasePoint.Y - R, 2 * R, 2 * R);
            Painter.setPen(Qt::black);
            Painter.setBrush(Qt::black);
            Painter.drawEllipse(Old);
            update(Old.adjusted(-1, -1, 1, 1));
        }
        const QColor Color(RedOf(Paint.DrawColor), GreenOf(Paint.DrawColor),
                           BlueOf(Paint.DrawColor));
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
};

} // namespace

int main(int Argc, char** Argv) {
    const TLiveOptions Options = ParseLiveOptions(Argc, Argv, 1, "brimfall-live-naive");
    QApplication App(Argc, Argv);
    TLiveProbe Probe;
    TNaiveWindow Window(Options, Probe);
    PrintResult(MeasureFullScreen(Window, Probe, Options.Seconds));
    return 0;
}
