// Measures Brimfall live on the current display: the program's real start-up path up to the
// dialog's first paint, then one run of the real simulation window with the given settings.
//
//   brimfall-live [--seconds N] [--kind K] [--colored 0|1] [--trace 0|1] [--radius R] [--mass M]
//
// Prints ticks per second, the tick interval's median, 99th percentile and maximum, the CPU
// the process used during the run as a percentage of one core, its peak resident memory, and
// the time from the process's start to the dialog's first paint.
#include "Application.h"
#include "IntegerEdit.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TOptions {
    double Seconds = 5;
    int Kind = 0;
    bool Colored = true;
    bool Trace = true;
    int Radius = 4;
    int Mass = 100;
};

[[noreturn]] void Usage(const char* Problem) {
    std::fprintf(stderr,
                 "brimfall-live: %s\nusage: brimfall-live [--seconds N] [--kind 0..6] "
                 "[--colored 0|1] [--trace 0|1] [--radius 1..999] [--mass 1..100000]\n",
                 Problem);
    std::exit(2);
}

double Number(const char* Text, double Low, double High) {
    char* End = nullptr;
    const double Value = std::strtod(Text, &End);
    if (End == Text || *End != '\0' || !(Value >= Low && Value <= High))
        Usage("bad value");
    return Value;
}

TOptions ParseOptions(int Argc, char** Argv) {
    TOptions O;
    for (int I = 1; I < Argc; ++I) {
        const std::string Name = Argv[I];
        if (I + 1 >= Argc)
            Usage("missing value");
        const char* Value = Argv[++I];
        if (Name == "--seconds")
            O.Seconds = Number(Value, 0.5, 3600);
        else if (Name == "--kind")
            O.Kind = static_cast<int>(Number(Value, 0, 6));
        else if (Name == "--colored")
            O.Colored = Number(Value, 0, 1) != 0;
        else if (Name == "--trace")
            O.Trace = Number(Value, 0, 1) != 0;
        else if (Name == "--radius")
            O.Radius = static_cast<int>(Number(Value, 1, 999));
        else if (Name == "--mass")
            O.Mass = static_cast<int>(Number(Value, 1, 100000));
        else
            Usage("unknown option");
    }
    return O;
}

/// Seconds since this process was started by the kernel (10 ms resolution).
double SecondsSinceProcessStart() {
    std::ifstream Stat("/proc/self/stat");
    std::string Line;
    std::getline(Stat, Line);
    // Field 22 (starttime) counts clock ticks since boot; fields after the command's ')'.
    std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
    std::string Field;
    for (int I = 3; I <= 22 && Fields >> Field; ++I) {
    }
    const double Start = std::stod(Field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec Now{};
    clock_gettime(CLOCK_BOOTTIME, &Now);
    return Now.tv_sec + Now.tv_nsec / 1e9 - Start;
}

double CpuSeconds() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 + Usage.ru_stime.tv_sec +
           Usage.ru_stime.tv_usec / 1e6;
}

long PeakResidentKiB() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

/// The process's resident memory now, by kind: its own, mapped files, shared memory (such as
/// the window's picture shared with the X server).
std::string ResidentBreakdown() {
    std::ifstream Status("/proc/self/status");
    std::string Out;
    for (std::string Line; std::getline(Status, Line);) {
        for (const char* Kind : {"RssAnon:", "RssFile:", "RssShmem:"}) {
            if (Line.rfind(Kind, 0) == 0) {
                std::istringstream Fields(Line.substr(std::strlen(Kind)));
                double KiB = 0;
                Fields >> KiB;
                char Text[64];
                std::snprintf(Text, sizeof Text, "%s%s %.1f MB", Out.empty() ? "" : ", ", Kind + 3,
                              KiB / 1024);
                Out += Text;
            }
        }
    }
    return Out;
}

double Percentile(std::vector<double> Values, double P) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const auto Index = static_cast<std::size_t>(std::ceil(P * Values.size())) - 1;
    return Values[std::min(Index, Values.size() - 1)];
}

/// The dialog, noting when it has first been painted.
class TTimedParamFrm : public TparamFrm {
public:
    double FirstPaint = -1;

protected:
    void paintEvent(QPaintEvent* Event) override {
        TparamFrm::paintEvent(Event);
        if (FirstPaint < 0)
            FirstPaint = SecondsSinceProcessStart();
    }
};

} // namespace

int main(int Argc, char** Argv) {
    const TOptions Options = ParseOptions(Argc, Argv);

    // The program's own start-up, as in its main().
    TApplication App(Argc, Argv);
    TTimedParamFrm Dialog;
    Dialog.show();
    Dialog.activateWindow();
    QElapsedTimer Waited;
    Waited.start();
    while (Dialog.FirstPaint < 0 && Waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    Dialog.rgPotItems->button(Options.Kind)->setChecked(true);
    Dialog.cbColor->setChecked(Options.Colored);
    Dialog.cbTrace->setChecked(Options.Trace);
    Dialog.ieRadius->setText(QString::number(Options.Radius));
    Dialog.ieMass->setText(QString::number(Options.Mass));

    std::vector<std::chrono::steady_clock::time_point> Ticks;
    Ticks.reserve(static_cast<std::size_t>(Options.Seconds * 200) + 16);
    double CpuAtStart = 0;
    double CpuUsed = 0;
    double WallUsed = 0;
    std::chrono::steady_clock::time_point WallAtStart;
    QSize Screen;

    // Once the run's window exists, record each tick and close the window when time is up.
    // Once the run's window is up and has painted itself, measure it for the given time, then
    // close it. The first half second (showing and painting the whole screen) is left out.
    constexpr int WarmUpMs = 500;
    std::string Resident;
    QTimer::singleShot(0, &Dialog, [&] {
        auto* Window = Dialog.findChild<TmainFrm*>();
        if (!Window) {
            std::fprintf(stderr, "brimfall-live: the simulation window did not open\n");
            std::exit(1);
        }
        Screen = Window->size();
        QTimer::singleShot(WarmUpMs, Window, [&, Window] {
            QObject::connect(Window->tmr, &QTimer::timeout, Window,
                             [&] { Ticks.push_back(std::chrono::steady_clock::now()); });
            CpuAtStart = CpuSeconds();
            WallAtStart = std::chrono::steady_clock::now();
            QTimer::singleShot(static_cast<int>(Options.Seconds * 1000), Window, [&, Window] {
                CpuUsed = CpuSeconds() - CpuAtStart;
                WallUsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - WallAtStart)
                        .count();
                Resident = ResidentBreakdown();
                Window->close();
            });
        });
    });
    Dialog.btnOK->click();
    const double Cpu = CpuUsed;
    const double Wall = WallUsed;

    std::vector<double> Intervals;
    for (std::size_t I = 1; I < Ticks.size(); ++I)
        Intervals.push_back(
            std::chrono::duration<double, std::milli>(Ticks[I] - Ticks[I - 1]).count());
    const double Span =
        Ticks.size() > 1 ? std::chrono::duration<double>(Ticks.back() - Ticks.front()).count() : 0;

    std::printf("screen             %dx%d (device pixel ratio %.2g)\n", Screen.width(),
                Screen.height(), QGuiApplication::primaryScreen()->devicePixelRatio());
    std::printf("settings           kind %d, %s, %s, radius %d, mass %d, %.1f s\n", Options.Kind,
                Options.Colored ? "coloured" : "white", Options.Trace ? "trace" : "no trace",
                Options.Radius, Options.Mass, Options.Seconds);
    std::printf("ticks per second   %.1f\n", Span > 0 ? (Ticks.size() - 1) / Span : 0.0);
    std::printf("tick interval      median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                Percentile(Intervals, 0.5), Percentile(Intervals, 0.99),
                Intervals.empty() ? 0.0 : *std::max_element(Intervals.begin(), Intervals.end()));
    std::printf("cpu                %.2f %% of one core\n", Wall > 0 ? 100 * Cpu / Wall : 0.0);
    std::printf("peak resident      %.1f MB\n", PeakResidentKiB() / 1024.0);
    std::printf("resident, running  %s\n", Resident.c_str());
    std::printf("dialog painted     %.0f ms after the process started\n", Dialog.FirstPaint * 1000);
    return 0;
}
