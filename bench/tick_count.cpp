// A fixed, seeded run of the simulation window on the current display, driven tick by tick with
// no event loop in between, for counting the instructions of a tick and of a frame under
// valgrind (bench/count-instructions): the run's settings are brimfall-live's (a coloured
// trace, radius 4), its start the same seed, so that every run executes the same instructions.
//
//   brimfall-tick-count [--ticks N] [--seed N]
//
// Prints "result ticks=N frames=F bytes=B": the ticks run and the frames (image requests on X11,
// commits on Wayland) and bytes the window's output handed the display server meanwhile.
// BrimfallRunTicks is the part counted.
#include "Globals.h"
#include "LiveProbe.h"
#include "ScreenOutput.h"
#include "mainWin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/// Runs Ticks ticks of Window's run, as its timer would; counted alone under valgrind.
__attribute__((noinline)) void BrimfallRunTicks(TmainFrm& Window, int Ticks) {
    for (int I = 0; I < Ticks; ++I)
        Window.tmrTimer();
}

int main(int Argc, char** Argv) {
    int Ticks = 2000;
    std::uint64_t Seed = TLiveOptions().Seed;
    for (int I = 1; I + 1 < Argc; I += 2) {
        if (std::strcmp(Argv[I], "--ticks") == 0)
            Ticks = std::atoi(Argv[I + 1]);
        else if (std::strcmp(Argv[I], "--seed") == 0)
            Seed = std::strtoull(Argv[I + 1], nullptr, 10);
    }
    if (Ticks < 1) {
        std::fprintf(stderr, "usage: brimfall-tick-count [--ticks N] [--seed N]\n");
        return 2;
    }
    QApplication App(Argc, Argv);
    Settings.PotKind = 0;
    Settings.Colored = true;
    Settings.LeaveTrace = true;
    Settings.Radius = 4;
    RunSeed = Seed;
    TmainFrm Window;
    // The run is driven from here, not by its timer.
    Window.tmr->stop();
    Window.show();
    // Until the window is on the screen and its first frames have gone.
    QElapsedTimer Waited;
    Waited.start();
    while (Waited.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const TScreenOutput::TSent Before = Window.Output().Sent();
    BrimfallRunTicks(Window, Ticks);
    const TScreenOutput::TSent After = Window.Output().Sent();
    std::printf("result ticks=%d frames=%lld bytes=%lld\n", Ticks, After.Frames - Before.Frames,
                After.Bytes - Before.Bytes);
    return 0;
}
