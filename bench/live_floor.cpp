// The least any run can cost: the same full-screen window and 10 ms precise timer as the
// program, painting nothing. brimfall-live runs it beside the program.
//
//   brimfall-live-floor [--seconds N]   (the simulation's options are accepted and ignored)
#include "LiveProbe.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class TFloorWindow : public QWidget {
public:
    explicit TFloorWindow(TLiveProbe& Probe) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::BlankCursor);
        FTimer.setInterval(10);
        FTimer.setTimerType(Qt::PreciseTimer);
        connect(&FTimer, &QTimer::timeout, this, [&Probe] { Probe.Tick(); });
        FTimer.start();
    }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QPainter(this).fillRect(Event->rect(), Qt::black);
    }

private:
    QTimer FTimer;
};

} // namespace

int main(int Argc, char** Argv) {
    const TLiveOptions Options = ParseLiveOptions(Argc, Argv, 1, "brimfall-live-floor");
    QApplication App(Argc, Argv);
    TLiveProbe Probe;
    TFloorWindow Window(Probe);
    PrintResult(MeasureFullScreen(Window, Probe, Options.Seconds));
    return 0;
}
