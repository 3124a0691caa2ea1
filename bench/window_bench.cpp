// The cost of one whole tick as the simulation window runs it: the core step, the erase and
// draw into the window's picture, and the repaint of the changed area, on Qt's offscreen
// platform. The cost must not grow with the screen.
#include "Globals.h"
#include "mainWin.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void WindowTick(benchmark::State& State) {
    const int W = static_cast<int>(State.range(0));
    const int H = static_cast<int>(State.range(1));
    TmainFrm Window(nullptr, QRect(0, 0, W, H));
    Settings.PotKind = pkNone;
    Settings.LeaveTrace = State.range(2) != 0;
    Settings.Colored = State.range(3) != 0;
    Settings.CloseOnEsc = true;
    Settings.ArrowForces = true;
    Settings.Radius = 4;
    Settings.Mass = 10000;
    // The benchmark drives the ticks itself.
    Window.tmr->stop();
    Window.show();
    QApplication::processEvents();
    for (auto _ : State) {
        Window.tmrTimer();
        // Delivers the repaint the tick asked for, as the event loop would before the next tick.
        QApplication::processEvents();
    }
    State.SetLabel(std::to_string(W) + "x" + std::to_string(H) +
                   (Settings.LeaveTrace ? " trace" : " no-trace") +
                   (Settings.Colored ? " coloured" : " white"));
}

void Sizes(benchmark::internal::Benchmark* B) {
    for (auto [W, H] : {std::pair{1280, 720}, {1920, 1080}, {3840, 2160}})
        for (int Trace : {0, 1})
            for (int Colored : {0, 1})
                B->Args({W, H, Trace, Colored});
}

BENCHMARK(WindowTick)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
