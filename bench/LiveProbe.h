#pragma once

// What the live measuring programs share: the display server's process, CPU time, the tick
// record, and the one line of results each program hands to brimfall-live.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

/// The process of the display server this application is connected to (the X server or the
/// Wayland compositor), found as the peer of a new connection to its socket; 0 when there is
/// none (the offscreen platform) or it cannot be found.
pid_t DisplayServerPid();

/// On X11, the processes of the window manager and of the compositing manager (the owners of
/// the screen's WM_Sn and _NET_WM_CM_Sn selections, often one process), other than the X
/// server itself: where a compositing manager runs, it does the screen's compositing work, which
/// the X server alone does not show. Empty on Wayland, whose compositor is the display server,
/// and where there is no window manager or it cannot be found.
std::vector<pid_t> WindowManagerPids(pid_t Server);

/// CPU seconds (user and system) the process Pid has used so far; 0 when it cannot be read.
double ProcessCpuSeconds(pid_t Pid);

/// CPU seconds this process has used so far, to the microsecond.
double OwnCpuSeconds();

/// Peak resident memory of this process, in MB.
double PeakResidentMB();

/// The value at fraction P (0..1) of Values in sorted order; 0 for no values.
double Percentile(std::vector<double> Values, double P);

/// What a program has handed the display server so far, as it counts it itself: frames, the
/// bytes of pixels written for them (sent, or copied into shared buffers), the device pixels
/// they told the server had changed, and the least they had to carry (TFrameLeast: the discs'
/// pixels, and the rectangles bounding each frame's discs). Frames of the whole window (an
/// exposure, which the display server may bring at any time) are counted apart and left out of
/// the rest.
struct TFrameCounts {
    long long Frames = 0;
    long long Bytes = 0;
    long long ChangedPixels = 0;
    long long LeastPixels = 0;
    long long LeastBoxPixels = 0;
    long long WholeFrames = 0;
};

/// The voluntary and involuntary context switches of each of this process's threads so far, by
/// thread name (the main thread as "main"; threads of one name added up).
std::map<std::string, std::pair<long long, long long>> ThreadSwitches();

/// One measuring window over a running simulation: the ticks seen, the CPU this process and the
/// display server used, the threads' context switches and the frames counted, from Start to
/// Stop.
class TLiveProbe {
public:
    /// Where the frames are counted, if the program counts them.
    void CountFrames(std::function<TFrameCounts()> Counts) { FCounts = std::move(Counts); }
    void Start();
    void Tick() { FTicks.push_back(std::chrono::steady_clock::now()); }
    void Stop();

    /// Adds the figures of the window to Out: ticks per second, the tick interval's median, p99
    /// and maximum, the CPU of this process and of the display server as percentages of one core
    /// (the window manager's included: cpu_server; its share alone: cpu_window_manager), and
    /// the processes counted: server_pid, window_manager_pid_1, _2; the window's seconds
    /// (seconds), each thread's context switches in it (switches_vol.NAME, switches_invol.NAME)
    /// and the frames' counts in it (frames, bytes, changed_pixels, least_pixels,
    /// least_box_pixels, whole_frames) where the program counts them.
    void Report(std::map<std::string, double>& Out) const;

private:
    std::function<TFrameCounts()> FCounts;
    TFrameCounts FFrames;
    std::map<std::string, std::pair<long long, long long>> FSwitches;
    pid_t FServer = 0;
    std::vector<pid_t> FWindowManagers;
    double FOwnCpu = 0, FServerCpu = 0, FWindowManagerCpu = 0, FWall = 0;
    std::chrono::steady_clock::time_point FWallStart;
    std::vector<std::chrono::steady_clock::time_point> FTicks;
};

/// Prints Figures as the single result line brimfall-live reads: "result name=value ...".
void PrintResult(const std::map<std::string, double>& Figures);

/// The options every measured program takes: --seconds N, and those of the simulation (--kind,
/// --colored, --trace, --radius, --mass, --seed) where they apply.
struct TLiveOptions {
    double Seconds = 5;
    int Kind = 0;
    bool Colored = true;
    bool Trace = true;
    int Radius = 4;
    int Mass = 100;
    /// The run's random seed: every program's run is the same one.
    std::uint64_t Seed = 20261218;
};

/// Reads the options from the command line from index First on; exits with a message on a
/// bad one.
TLiveOptions ParseLiveOptions(int Argc, char** Argv, int First, const char* Program);

/// Shows Window full screen, lets it paint and settle for half a second, then runs the event
/// loop for the given seconds with the probe's window open. Returns the probe's figures.
std::map<std::string, double> MeasureFullScreen(QWidget& Window, TLiveProbe& Probe, double Seconds);
