// Measures Brimfall live on the current display, side by side with three reference programs: a
// naive Qt implementation of the same run (brimfall-live-naive), the floor, the same full-screen
// window and timer painting nothing (brimfall-live-floor), and the frame floor, that window and
// timer handing the display server the same discs as bare frames, as leanly as its protocol
// allows (brimfall-live-frames). The four run one after another in turns, for several rounds;
// the figures are the medians of the rounds, and the CPU counted is the program's own plus the
// display server's (the X server or the Wayland compositor) during the same time, on X11 with
// the window manager's, which composites there when it is a compositing manager; a line names
// the processes counted.
//
//   brimfall-live [--rounds N] [--seconds N] [--kind K] [--colored 0|1] [--trace 0|1]
//                 [--radius R] [--mass M] [--seed N] [--counts FILE] [--program-alone]
//
// First it prints each program's counts (medians of the rounds): frames a second (image
// requests on X11, commits on Wayland), each thread's wake-ups (voluntary and involuntary
// context switches) per frame, and per frame the bytes of pixels written for the display server
// (sent on X11, copied into shared buffers on Wayland) and the device pixels told changed,
// against the least: the pixels of the frame's discs (and of the rectangle bounding them). All
// programs run the same seeded run. --counts writes the counts to FILE as JSON;
// --program-alone runs the program alone, for its counts.
//
// Prints the CPU table with the ratios to the naive program, to the floor and to the frame floor
// (the program's own CPU and the display server's also apart), and the program's own figures:
// ticks per second, the tick interval, peak resident memory, the time from the process's start
// to the dialog's first paint and the time a Delete takes to reach the display server.
//
// `brimfall-live --program [options]` measures one run of the program alone: its real start-up
// path up to the dialog's first paint, then one run of the simulation window.
#include "Application.h"
#include "Discs.h"
#include "Globals.h"
#include "IntegerEdit.h"
#include "LiveProbe.h"
#include "ScreenOutput.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

/// The milliseconds from a Delete pressed in Window until the display server has handled
/// everything the window sent for it: the cleared screen has reached the server.
double TimeDelete(TmainFrm& Window) {
    const auto Start = std::chrono::steady_clock::now();
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&Window, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&Window, &Release);
    // The repaint it asked for, then a round trip to the server.
    QCoreApplication::sendPostedEvents();
    QGuiApplication::sync();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start)
        .count();
}

/// The frames the window's output has handed the display server, and the least they had to
/// carry: the discs of the ticks since the frame before. The output makes a frame either within
/// a tick (which then goes with it) or between ticks, so the count is looked at on both sides of
/// each tick.
class TProgramFrames : public QObject {
public:
    explicit TProgramFrames(TmainFrm& Window) : FWindow(Window) {
        const QImage& Picture = Window.Canvas();
        FLeast.SetSize(Picture.width(), Picture.height());
        FSeen = Window.Output().Sent();
        Window.tmr->installEventFilter(this);
        // After the window's own tick, which was connected first.
        connect(Window.tmr, &QTimer::timeout, this, &TProgramFrames::Ticked);
    }
    TFrameCounts Counts() {
        // A frame made since the last look is classified first, as at a tick.
        FramesMade();
        const TScreenOutput::TSent Sent = FWindow.Output().Sent();
        return {Sent.Frames - FWhole.Frames,
                Sent.Bytes - FWhole.Bytes,
                Sent.ChangedPixels - FWhole.ChangedPixels,
                FLeast.Pixels(),
                FLeast.BoxPixels(),
                FWholeFrames};
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Timer)
            FramesMade();
        return false;
    }

private:
    void Ticked() {
        const TPoint P = RoundVector(FWindow.State().FPosition);
        const double Ratio = FWindow.Canvas().devicePixelRatio();
        if (!Settings.LeaveTrace && FHasLast)
            FLeast.Add(DiscAt(FLastPoint, Settings.Radius, Ratio));
        FLeast.Add(DiscAt(P, Settings.Radius, Ratio));
        FLastPoint = P;
        FHasLast = true;
        FramesMade();
    }
    /// Closes the frame of the discs so far if the output has made one since it last looked. A
    /// frame of the whole window (an exposure) is left out of the counts, and so is the one after
    /// it, which on Wayland brings the other buffer up to date with the exposure.
    void FramesMade() {
        const TScreenOutput::TSent Sent = FWindow.Output().Sent();
        if (Sent.Frames == FSeen.Frames)
            return;
        const QImage& Picture = FWindow.Canvas();
        const bool Whole = Sent.ChangedPixels - FSeen.ChangedPixels >=
                           static_cast<long long>(Picture.width()) * Picture.height();
        if (Whole || FAfterWhole) {
            FWhole.Frames += Sent.Frames - FSeen.Frames;
            FWhole.Bytes += Sent.Bytes - FSeen.Bytes;
            FWhole.ChangedPixels += Sent.ChangedPixels - FSeen.ChangedPixels;
            FWholeFrames += Whole;
            FLeast.DropFrame();
        } else {
            FLeast.EndFrame();
        }
        FAfterWhole = Whole;
        FSeen = Sent;
    }

    TmainFrm& FWindow;
    TFrameLeast FLeast;
    /// What the output had sent when last looked at, and of it the frames of the whole window.
    TScreenOutput::TSent FSeen, FWhole;
    long long FWholeFrames = 0;
    bool FAfterWhole = false;
    TPoint FLastPoint{};
    bool FHasLast = false;
};

/// Waits Ms milliseconds with the event loop running, so that the run goes on meanwhile.
void RunFor(int Ms) {
    QElapsedTimer Waited;
    Waited.start();
    while (Waited.elapsed() < Ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, Ms);
}

int MeasureProgram(int Argc, char** Argv) {
    const TLiveOptions Options = ParseLiveOptions(Argc, Argv, 2, "brimfall-live --program");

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
    // The same run as the reference programs'.
    RunSeed = Options.Seed;

    // Once the run's window is up and has painted itself, measure it for the given time, then
    // time a few Deletes, a quarter of a second of trace apart, and close it. The first half
    // second (showing and painting the whole screen) is left out.
    constexpr int SettleMs = 500;
    constexpr int Deletes = 5;
    TLiveProbe Probe;
    std::unique_ptr<TProgramFrames> Frames;
    std::vector<double> DeleteMs;
    QSize Screen;
    qreal Ratio = 0;
    QTimer::singleShot(0, &Dialog, [&] {
        auto* Window = Dialog.findChild<TmainFrm*>();
        if (!Window) {
            std::fprintf(stderr, "brimfall-live: the simulation window did not open\n");
            std::exit(1);
        }
        Screen = Window->size();
        Frames = std::make_unique<TProgramFrames>(*Window);
        Probe.CountFrames([&] { return Frames->Counts(); });
        QTimer::singleShot(SettleMs, Window, [&, Window] {
            // The window's own ratio, in whose device pixels it paints: under a fractional
            // scale of the compositor's it is not the screen's (which is whole on Wayland).
            Ratio = Window->Canvas().devicePixelRatio();
            QObject::connect(Window->tmr, &QTimer::timeout, Window, [&] { Probe.Tick(); });
            Probe.Start();
            QTimer::singleShot(static_cast<int>(Options.Seconds * 1000), Window, [&, Window] {
                Probe.Stop();
                for (int I = 0; I < Deletes; ++I) {
                    RunFor(250);
                    DeleteMs.push_back(TimeDelete(*Window));
                }
                Window->close();
            });
        });
    });
    Dialog.btnOK->click();

    std::map<std::string, double> Figures;
    Probe.Report(Figures);
    Figures["peak_resident_mb"] = PeakResidentMB();
    Figures["width"] = Screen.width();
    Figures["height"] = Screen.height();
    Figures["pixel_ratio"] = Ratio;
    Figures["dialog_painted_ms"] = Dialog.FirstPaint * 1000;
    Figures["delete_median_ms"] = Percentile(DeleteMs, 0.5);
    Figures["delete_max_ms"] = Percentile(DeleteMs, 1);
    PrintResult(Figures);
    return 0;
}

// ---- The side-by-side runs ---------------------------------------------------------------------

using TFigures = std::map<std::string, double>;

/// Runs Command and returns the figures of its result line; exits if it gives none.
TFigures RunMeasured(const std::string& Command) {
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) {
        std::perror("brimfall-live");
        std::exit(1);
    }
    TFigures Figures;
    char Buffer[4096];
    while (std::fgets(Buffer, sizeof Buffer, Pipe)) {
        std::istringstream Line(Buffer);
        std::string Word;
        if (!(Line >> Word) || Word != "result")
            continue;
        while (Line >> Word) {
            const auto Equals = Word.find('=');
            if (Equals != std::string::npos)
                Figures[Word.substr(0, Equals)] = std::stod(Word.substr(Equals + 1));
        }
    }
    if (pclose(Pipe) != 0 || Figures.empty()) {
        std::fprintf(stderr, "brimfall-live: no result from: %s\n", Command.c_str());
        std::exit(1);
    }
    return Figures;
}

/// "name (pid N)" of the process Pid, its name as the kernel keeps it.
std::string ProcessLabel(double Pid) {
    const auto Id = static_cast<long>(Pid);
    std::ifstream Comm("/proc/" + std::to_string(Id) + "/comm");
    char Name[64] = {};
    if (!Comm.getline(Name, sizeof Name) || Name[0] == '\0')
        std::snprintf(Name, sizeof Name, "?");
    char Label[128];
    std::snprintf(Label, sizeof Label, "%s (pid %ld)", Name, Id);
    return Label;
}

/// Which processes' CPU the program's figures count, besides its own.
std::string CountedProcesses(const TFigures& F) {
    std::string Text = "program";
    if (F.count("server_pid") && F.at("server_pid") > 0)
        Text += " + display server " + ProcessLabel(F.at("server_pid"));
    for (int I = 1; F.count("window_manager_pid_" + std::to_string(I)); ++I)
        Text +=
            " + window manager " + ProcessLabel(F.at("window_manager_pid_" + std::to_string(I)));
    return Text;
}

double Median(std::vector<double> Values) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

struct TProgram {
    const char* Label;
    /// Its name in the line of totals per round.
    const char* Name;
    std::string Command;
    std::vector<TFigures> Rounds;

    std::vector<double> All(const std::string& Name) const {
        std::vector<double> Values;
        for (const TFigures& F : Rounds)
            Values.push_back(F.count(Name) ? F.at(Name) : 0);
        return Values;
    }
    double MedianOf(const std::string& Name) const { return Median(All(Name)); }
    std::vector<double> Totals() const {
        std::vector<double> Values;
        for (const TFigures& F : Rounds)
            Values.push_back(F.at("cpu_program") + F.at("cpu_server"));
        return Values;
    }
};

/// The counts of one round of P per frame (per second for a program that makes no frames):
/// frames a second, each thread's voluntary and involuntary context switches (wake-ups), and
/// the bytes and pixels of the frames against the least they had to carry.
TFigures CountsPerFrame(const TFigures& F) {
    TFigures Counts;
    const double Seconds = F.count("seconds") ? F.at("seconds") : 0;
    const double Frames = F.count("frames") ? F.at("frames") : 0;
    if (Seconds <= 0)
        return Counts;
    Counts["frames_per_s"] = Frames / Seconds;
    // The output's pace, whatever the machine's load does to the ticks'.
    if (F.count("ticks_per_s") && F.at("ticks_per_s") > 0)
        Counts["frames_per_tick"] = Frames / Seconds / F.at("ticks_per_s");
    // Per frame where there are frames, else per second.
    const double Per = Frames > 0 ? Frames : Seconds;
    for (const auto& [Name, Value] : F) {
        for (const char* Kind : {"switches_vol.", "switches_invol."}) {
            if (Name.rfind(Kind, 0) != 0)
                continue;
            Counts[Name] = Value / Per;
            Counts[std::string(Kind) + "all"] += Value / Per;
        }
    }
    if (F.count("whole_frames"))
        Counts["whole_frames"] = F.at("whole_frames");
    if (Frames > 0) {
        for (const char* Name : {"bytes", "changed_pixels", "least_pixels", "least_box_pixels"})
            if (F.count(Name))
                Counts[Name] = F.at(Name) / Frames;
        if (F.count("least_pixels") && F.at("least_pixels") > 0) {
            Counts["bytes_to_least"] = F.at("bytes") / (4 * F.at("least_pixels"));
            Counts["changed_to_least"] = F.at("changed_pixels") / F.at("least_pixels");
        }
    }
    return Counts;
}

/// The medians over P's rounds of its counts.
TFigures MedianCounts(const std::vector<TFigures>& Rounds) {
    std::map<std::string, std::vector<double>> All;
    for (const TFigures& F : Rounds)
        for (const auto& [Name, Value] : CountsPerFrame(F))
            All[Name].push_back(Value);
    TFigures Medians;
    for (const auto& [Name, Values] : All)
        Medians[Name] = Median(Values);
    return Medians;
}

/// Prints each program's counts per frame (medians of the rounds), and writes them to the file
/// Json (if not empty) as one JSON object: {"program": {"count": value, ...}, ...}.
void PrintCounts(const std::vector<std::pair<std::string, TFigures>>& Programs,
                 const std::string& Json) {
    const auto Get = [](const TFigures& C, const char* Name) {
        return C.count(Name) ? C.at(Name) : 0.0;
    };
    std::printf("\nCounts (medians of the rounds)  frames/s  wake-ups/frame: voluntary + "
                "involuntary   bytes/frame  changed px/frame  least px/frame (box)  bytes/least\n");
    for (const auto& [Name, C] : Programs) {
        const bool Frames = Get(C, "frames_per_s") > 0;
        std::printf("%-31s %7.1f   %6.2f + %5.2f%s %14.0f  %13.0f   %9.0f (%6.0f)   %10.2f\n",
                    Name.c_str(), Get(C, "frames_per_s"), Get(C, "switches_vol.all"),
                    Get(C, "switches_invol.all"), Frames ? "          " : " (a second)",
                    Get(C, "bytes"), Get(C, "changed_pixels"), Get(C, "least_pixels"),
                    Get(C, "least_box_pixels"), Get(C, "bytes_to_least"));
        std::printf("  threads:");
        for (const auto& [Count, Value] : C) {
            const std::string Prefix = "switches_vol.";
            if (Count.rfind(Prefix, 0) != 0 || Count == Prefix + "all")
                continue;
            const std::string Thread = Count.substr(Prefix.size());
            std::printf(" %s %.2f + %.2f", Thread.c_str(), Value,
                        Get(C, ("switches_invol." + Thread).c_str()));
        }
        std::printf("\n");
        if (Get(C, "whole_frames") > 0)
            std::printf("  frames of the whole window (exposures), left out of the above: %.0f\n",
                        Get(C, "whole_frames"));
    }
    if (Json.empty())
        return;
    std::ofstream Out(Json);
    Out << "{";
    const char* Separator = "\n";
    for (const auto& [Name, C] : Programs) {
        Out << Separator << "  \"" << Name << "\": {";
        const char* Inner = "";
        for (const auto& [Count, Value] : C) {
            char Text[64];
            std::snprintf(Text, sizeof Text, "%.6g", Value);
            Out << Inner << "\"" << Count << "\": " << Text;
            Inner = ", ";
        }
        Out << "}";
        Separator = ",\n";
    }
    Out << "\n}\n";
}

std::string Directory(const std::string& Path) {
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Path.substr(0, Slash);
}

int SideBySide(int Argc, char** Argv) {
    int Rounds = 3;
    std::string Json;
    bool ProgramAlone = false;
    std::string Passed;
    std::vector<char*> Rest{Argv[0]};
    for (int I = 1; I < Argc; ++I) {
        if (std::strcmp(Argv[I], "--counts") == 0 && I + 1 < Argc) {
            Json = Argv[++I];
            continue;
        }
        if (std::strcmp(Argv[I], "--program-alone") == 0) {
            ProgramAlone = true;
            continue;
        }
        if (std::strcmp(Argv[I], "--rounds") == 0 && I + 1 < Argc) {
            Rounds = std::atoi(Argv[++I]);
            if (Rounds < 1 || Rounds > 100) {
                std::fprintf(stderr, "brimfall-live: --rounds takes 1 to 100\n");
                return 2;
            }
            continue;
        }
        Rest.push_back(Argv[I]);
        Passed += ' ';
        Passed += Argv[I];
    }
    // Checks the options here, before any run.
    const TLiveOptions Options =
        ParseLiveOptions(static_cast<int>(Rest.size()), Rest.data(), 1, "brimfall-live");

    char Self[4096] = {};
    if (readlink("/proc/self/exe", Self, sizeof Self - 1) <= 0)
        std::strncpy(Self, Argv[0], sizeof Self - 1);
    const std::string Here = Directory(Self);
    std::vector<TProgram> Programs = {
        {"Brimfall", "Brimfall", std::string(Self) + " --program" + Passed, {}},
        {"naive Qt (QPainter ellipse, update(rect))",
         "naive",
         Here + "/brimfall-live-naive" + Passed,
         {}},
        {"floor (same window and timer, no painting)",
         "floor",
         Here + "/brimfall-live-floor" + Passed,
         {}},
        {"frame floor (the discs as bare frames)",
         "frame floor",
         Here + "/brimfall-live-frames" + Passed,
         {}},
    };

    if (ProgramAlone)
        Programs.resize(1);
    std::printf("%d rounds of %.0f s each, in turns; settings kind %d, %s, %s, radius %d, "
                "mass %d, seed %llu\n",
                Rounds, Options.Seconds, Options.Kind, Options.Colored ? "coloured" : "white",
                Options.Trace ? "trace" : "no trace", Options.Radius, Options.Mass,
                static_cast<unsigned long long>(Options.Seed));
    std::fflush(stdout);
    for (int Round = 0; Round < Rounds; ++Round)
        for (std::size_t I = 0; I < Programs.size(); ++I) {
            // Each round starts with the next program, so that none always runs first.
            TProgram& P = Programs[(I + Round) % Programs.size()];
            P.Rounds.push_back(RunMeasured(P.Command));
        }

    const TFigures& First = Programs[0].Rounds.front();
    std::printf("screen             %.0fx%.0f (device pixel ratio %.2g), platform %s\n",
                First.at("width"), First.at("height"), First.at("pixel_ratio"),
                qgetenv("WAYLAND_DISPLAY").isEmpty() ? "X11" : "Wayland");
    if (First.at("server_found") == 0)
        std::printf("                   (display server not found: its CPU is not counted)\n");
    std::printf("counted            %s\n", CountedProcesses(First).c_str());
    std::vector<std::pair<std::string, TFigures>> Counts;
    for (const TProgram& P : Programs)
        Counts.emplace_back(P.Name, MedianCounts(P.Rounds));
    PrintCounts(Counts, Json);
    if (ProgramAlone)
        return 0;
    std::printf("\nCPU, share of one core (medians)   program   display server   total"
                "      tick p99\n");
    for (const TProgram& P : Programs)
        std::printf("%-44s %6.2f %%   %6.2f %%        %6.2f %%   %6.2f ms\n", P.Label,
                    P.MedianOf("cpu_program"), P.MedianOf("cpu_server"), Median(P.Totals()),
                    P.MedianOf("interval_p99_ms"));
    if (First.count("window_manager_pid_1")) {
        std::printf("  of which window manager");
        for (const TProgram& P : Programs)
            std::printf("%s %.2f %%", &P == &Programs[0] ? "" : ",",
                        P.MedianOf("cpu_window_manager"));
        std::printf(" (Brimfall, naive, floor, frame floor)\n");
    }
    const auto Ratio = [](double Of, double To) {
        return To > 0 ? Of / To : 0;
    };
    const double Own = Median(Programs[0].Totals());
    const double Naive = Median(Programs[1].Totals());
    const double Floor = Median(Programs[2].Totals());
    const TProgram& Frames = Programs[3];
    std::printf("\nBrimfall / naive         total %.2f   (goal <= 0.5)\n", Ratio(Own, Naive));
    std::printf("Brimfall / floor         total %.2f   (goal <= 2.5)\n", Ratio(Own, Floor));
    std::printf("Brimfall / frame floor   total %.2f, program %.2f, display server %.2f   "
                "(goal <= 1.3)\n",
                Ratio(Own, Median(Frames.Totals())),
                Ratio(Programs[0].MedianOf("cpu_program"), Frames.MedianOf("cpu_program")),
                Ratio(Programs[0].MedianOf("cpu_server"), Frames.MedianOf("cpu_server")));
    // Each round's programs ran one right after another, so the ratio within a round is less
    // touched by what the machine did meanwhile than the ratio of the medians.
    const auto RoundRatios = [&](const std::vector<double>& Of, const std::vector<double>& To) {
        std::vector<double> Ratios;
        for (std::size_t R = 0; R < Of.size() && R < To.size(); ++R)
            Ratios.push_back(Ratio(Of[R], To[R]));
        return Ratios;
    };
    const std::vector<double> TotalRatios = RoundRatios(Programs[0].Totals(), Frames.Totals());
    const std::vector<double> ProgramRatios =
        RoundRatios(Programs[0].All("cpu_program"), Frames.All("cpu_program"));
    std::printf("                         the rounds' own ratios: total");
    for (double R : TotalRatios)
        std::printf(" %.2f", R);
    std::printf(" (median %.2f), program", Median(TotalRatios));
    for (double R : ProgramRatios)
        std::printf(" %.2f", R);
    std::printf(" (median %.2f)\n", Median(ProgramRatios));
    std::printf("frame floor / naive %.2f, / floor %.2f; its peak resident %.1f MB\n",
                Ratio(Median(Frames.Totals()), Naive), Ratio(Median(Frames.Totals()), Floor),
                Frames.MedianOf("peak_resident_mb"));
    for (const TProgram& P : Programs) {
        std::printf("%s%s", &P == &Programs[0] ? "totals per round   " : ", ", P.Name);
        for (double T : P.Totals())
            std::printf(" %.2f", T);
    }
    std::printf(" %%\n");

    const TProgram& B = Programs[0];
    const std::vector<double> Max = B.All("interval_max_ms");
    const std::vector<double> Rss = B.All("peak_resident_mb");
    const std::vector<double> Delete = B.All("delete_max_ms");
    std::printf("\nBrimfall (medians of the rounds)\n");
    std::printf("ticks per second   %.1f\n", B.MedianOf("ticks_per_s"));
    std::printf("tick interval      median %.2f ms, p99 %.2f ms, max %.2f ms (largest of all)\n",
                B.MedianOf("interval_median_ms"), B.MedianOf("interval_p99_ms"),
                *std::max_element(Max.begin(), Max.end()));
    std::printf("peak resident      %.1f MB (largest %.1f MB)\n", B.MedianOf("peak_resident_mb"),
                *std::max_element(Rss.begin(), Rss.end()));
    std::printf("dialog painted     %.0f ms after the process started\n",
                B.MedianOf("dialog_painted_ms"));
    std::printf("Delete repainted   median %.1f ms, max %.1f ms (key to display server)\n",
                B.MedianOf("delete_median_ms"), *std::max_element(Delete.begin(), Delete.end()));
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc > 1 && std::strcmp(Argv[1], "--program") == 0)
        return MeasureProgram(Argc, Argv);
    return SideBySide(Argc, Argv);
}
