/*
 * Measures one time window of a running program: the CPU of the program, the display server and
 * the window manager, tick times, context switches and frame counts. TLiveProbe::Start finds the
 * processes and stores baselines, Tick collects times, and Stop turns those same members into
 * differences, so Report gives a window's figures only after Stop. MeasureFullScreen drives that
 * sequence for a window, ParseLiveOptions reads the run's settings and PrintResult writes the
 * figures as one line. The process figures come from /proc, getrusage and socket credentials; a
 * process that cannot be found or read counts as 0 instead of ending the run.
 */
#include "LiveProbe.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#ifdef BRIMFALL_HAVE_XCB_RES
#include <xcb/res.h>
#include <xcb/xcb.h>
#endif

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

/// The process at the other end of a new connection to the Unix socket at Path; 0 if none.
pid_t PeerOfSocket(const std::string& Path) {
    const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return 0;
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    pid_t Pid = 0;
    // The path must leave room for its terminating zero. One that is too long leaves Pid at 0,
    // just like a refused connection.
    if (Path.size() < sizeof Address.sun_path) {
        std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
        ucred Peer{};
        socklen_t Length = sizeof Peer;
        // The kernel itself supplies the credentials of the listening side, so nothing has to be
        // said in the server's own protocol.
        if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
            getsockopt(Socket, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) == 0)
            Pid = Peer.pid;
    }
    close(Socket);
    return Pid;
}

} // namespace

pid_t DisplayServerPid() {
    const QString Platform = QGuiApplication::platformName();
    if (Platform == QLatin1String("xcb")) {
        // DISPLAY is ":N" or ":N.S" for a local server, whose socket is /tmp/.X11-unix/XN.
        const QByteArray Display = qgetenv("DISPLAY");
        const int Colon = Display.lastIndexOf(':');
        if (Colon < 0)
            return 0;
        // For ":0.1" the part after the colon is "0.1" and the part before its dot "0", so the
        // socket is X0; the screen number is not in the socket's name.
        const QByteArray Number = Display.mid(Colon + 1).split('.').front();
        return PeerOfSocket("/tmp/.X11-unix/X" + Number.toStdString());
    }
    if (Platform.startsWith(QLatin1String("wayland"))) {
        QByteArray Name = qgetenv("WAYLAND_DISPLAY");
        if (Name.isEmpty())
            Name = "wayland-0";
        // A relative name is a socket in the runtime directory; an absolute one is used as it
        // stands.
        if (!Name.startsWith('/'))
            Name = qgetenv("XDG_RUNTIME_DIR") + '/' + Name;
        return PeerOfSocket(Name.toStdString());
    }
    return 0;
}

#ifdef BRIMFALL_HAVE_XCB_RES
namespace {

/// The process of the client that owns the selection Name on Connection; 0 if none.
pid_t SelectionOwnerPid(xcb_connection_t* Connection, const std::string& Name) {
    // The argument 1 asks for an existing atom only: if nobody has named this selection yet, the
    // reply is XCB_ATOM_NONE and no atom is created. With nullptr for the error, a failed request
    // shows as a null reply. Replies belong to the caller, so each value is copied out before its
    // reply is freed.
    xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(
        Connection,
        xcb_intern_atom(Connection, 1, static_cast<uint16_t>(Name.size()), Name.c_str()), nullptr);
    if (!Atom)
        return 0;
    const xcb_atom_t Selection = Atom->atom;
    std::free(Atom);
    if (Selection == XCB_ATOM_NONE)
        return 0;
    xcb_get_selection_owner_reply_t* Owner = xcb_get_selection_owner_reply(
        Connection, xcb_get_selection_owner(Connection, Selection), nullptr);
    if (!Owner)
        return 0;
    const xcb_window_t Window = Owner->owner;
    std::free(Owner);
    if (Window == XCB_WINDOW_NONE)
        return 0;
    // The X resource extension tells which client made the window, and that client's process.
    xcb_res_client_id_spec_t Spec{Window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* Ids = xcb_res_query_client_ids_reply(
        Connection, xcb_res_query_client_ids(Connection, 1, &Spec), nullptr);
    if (!Ids)
        return 0;
    pid_t Pid = 0;
    // Stops at the first process id found. The length is checked before the value is read, since
    // an entry may carry no data.
    for (auto It = xcb_res_query_client_ids_ids_iterator(Ids); It.rem && Pid == 0;
         xcb_res_client_id_value_next(&It))
        if ((It.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(It.data) >= 1)
            Pid = static_cast<pid_t>(*xcb_res_client_id_value_value(It.data));
    std::free(Ids);
    return Pid;
}

} // namespace
#endif

std::vector<pid_t> WindowManagerPids(pid_t Server) {
    std::vector<pid_t> Pids;
#ifdef BRIMFALL_HAVE_XCB_RES
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return Pids;
    int Screen = 0;
    // A connection separate from Qt's. It also yields the default screen of DISPLAY: for ":0.1"
    // Screen becomes 1 and the selections asked for are WM_S1 and _NET_WM_CM_S1.
    xcb_connection_t* Connection = xcb_connect(nullptr, &Screen);
    if (xcb_connection_has_error(Connection) == 0) {
        for (const char* Prefix : {"WM_S", "_NET_WM_CM_S"}) {
            const pid_t Pid = SelectionOwnerPid(Connection, Prefix + std::to_string(Screen));
            // Report adds the CPU of these processes to the server's, so the server, this process
            // and a process owning both selections must not be entered again, or their time would
            // count twice.
            if (Pid > 0 && Pid != Server && Pid != getpid() &&
                std::find(Pids.begin(), Pids.end(), Pid) == Pids.end())
                Pids.push_back(Pid);
        }
    }
    // xcb_connect returns an object even when connecting fails, and that one has to be released
    // too.
    xcb_disconnect(Connection);
#else
    (void)Server;
#endif
    return Pids;
}

double ProcessCpuSeconds(pid_t Pid) {
    if (Pid <= 0)
        return 0;
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    // The command's name may itself hold spaces and parentheses, so the last ')' is searched for;
    // counting words from the start of the line could go wrong.
    if (!std::getline(Stat, Line) || Line.rfind(')') == std::string::npos)
        return 0;
    // Fields 14 and 15 (utime, stime) in clock ticks; the fields after the command's ')'
    // start at field 3.
    std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
    std::string Field;
    double Ticks = 0;
    for (int I = 3; I <= 15 && Fields >> Field; ++I)
        if (I >= 14)
            Ticks += std::stod(Field);
    // At 100 clock ticks a second, 250 ticks make 2.5 s. The result moves in steps of one tick, so
    // short windows give coarse figures.
    return Ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 + Usage.ru_stime.tv_sec +
           Usage.ru_stime.tv_usec / 1e6;
}

double PeakResidentMB() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    // Linux reports ru_maxrss in units of 1024 bytes: 51200 gives 50.
    return Usage.ru_maxrss / 1024.0;
}

double Percentile(std::vector<double> Values, double P) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    // Nearest rank, without interpolation: 5 values at 0.5 give ceil(2.5) = 3, so index 2; 4
    // values give rank 2, the lower of the middle two. The lower bound of 1 keeps P = 0 from
    // wrapping the unsigned index below zero.
    const auto Index = static_cast<std::size_t>(std::max(1.0, std::ceil(P * Values.size()))) - 1;
    return Values[std::min(Index, Values.size() - 1)];
}

std::map<std::string, std::pair<long long, long long>> ThreadSwitches() {
    std::map<std::string, std::pair<long long, long long>> Switches;
    DIR* Tasks = opendir("/proc/self/task");
    if (!Tasks)
        return Switches;
    // On Linux the main thread's id equals the process id, which is how its directory is
    // recognised below.
    const std::string Main = std::to_string(getpid());
    while (const dirent* Task = readdir(Tasks)) {
        if (Task->d_name[0] == '.')
            continue;
        const std::string Dir = std::string("/proc/self/task/") + Task->d_name;
        std::string Name = "main";
        if (Main != Task->d_name) {
            std::ifstream Comm(Dir + "/comm");
            std::getline(Comm, Name);
            // One word of the result line: letters, digits and '_' alone.
            for (char& C : Name)
                if (!std::isalnum(static_cast<unsigned char>(C)))
                    C = '_';
        }
        // A thread that ended since the directory was read has no status to open; no line matches,
        // so it adds nothing to the map.
        std::ifstream Status(Dir + "/status");
        std::string Line;
        while (std::getline(Status, Line)) {
            const auto Value = [&Line] {
                return std::stoll(Line.substr(Line.find(':') + 1));
            };
            // Searching backwards from position 0 tests for a prefix, so the nonvoluntary line,
            // which contains this text further in, does not match here.
            if (Line.rfind("voluntary_ctxt_switches:", 0) == 0)
                Switches[Name].first += Value();
            else if (Line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                Switches[Name].second += Value();
        }
    }
    closedir(Tasks);
    return Switches;
}

// Stores the baselines that Stop subtracts from. The slow searches through threads, sockets and
// selections come first, so that their CPU time falls before the window.
void TLiveProbe::Start() {
    if (FCounts)
        FFrames = FCounts();
    FSwitches = ThreadSwitches();
    FServer = DisplayServerPid();
    FWindowManagers = WindowManagerPids(FServer);
    FTicks.clear();
    // Reserved ahead so that Tick need not reallocate while measuring; at one tick every 10 ms
    // this lasts 1000 s.
    FTicks.reserve(100000);
    FOwnCpu = OwnCpuSeconds();
    FServerCpu = ProcessCpuSeconds(FServer);
    FWindowManagerCpu = 0;
    for (const pid_t Pid : FWindowManagers)
        FWindowManagerCpu += ProcessCpuSeconds(Pid);
    // Read last, right after the CPU baselines, so that both cover nearly the same span.
    FWallStart = std::chrono::steady_clock::now();
}

// Reads CPU and wall time before anything else, in the order Start took them, so that the thread
// listing below stays out of the figures. It uses the processes Start found, and needs one Start
// before each call, as it overwrites the baselines.
void TLiveProbe::Stop() {
    FOwnCpu = OwnCpuSeconds() - FOwnCpu;
    FServerCpu = ProcessCpuSeconds(FServer) - FServerCpu;
    double WindowManagerCpu = 0;
    for (const pid_t Pid : FWindowManagers)
        WindowManagerCpu += ProcessCpuSeconds(Pid);
    FWindowManagerCpu = WindowManagerCpu - FWindowManagerCpu;
    FWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - FWallStart).count();
    for (const auto& [Name, Now] : ThreadSwitches()) {
        // A thread name first seen during the window gets a zero entry here, so its whole count
        // stands as the difference.
        auto& Then = FSwitches[Name];
        Then = {Now.first - Then.first, Now.second - Then.second};
    }
    if (FCounts) {
        const TFrameCounts Now = FCounts();
        // The values are matched to TFrameCounts by position, so their order must follow its
        // declaration.
        FFrames = {Now.Frames - FFrames.Frames,
                   Now.Bytes - FFrames.Bytes,
                   Now.ChangedPixels - FFrames.ChangedPixels,
                   Now.LeastPixels - FFrames.LeastPixels,
                   Now.LeastBoxPixels - FFrames.LeastBoxPixels,
                   Now.WholeFrames - FFrames.WholeFrames};
    }
}

// Divides the differences Stop left by the window's length. Windows with no ticks or no time give
// zeros rather than a division by zero.
void TLiveProbe::Report(std::map<std::string, double>& Out) const {
    std::vector<double> Intervals;
    for (std::size_t I = 1; I < FTicks.size(); ++I)
        Intervals.push_back(
            std::chrono::duration<double, std::milli>(FTicks[I] - FTicks[I - 1]).count());
    const double Span = FTicks.size() > 1
                            ? std::chrono::duration<double>(FTicks.back() - FTicks.front()).count()
                            : 0;
    // N ticks enclose N - 1 intervals: 501 ticks spread over 5 s are 500 / 5 = 100 a second. The
    // span runs from first to last tick, not over FWall, so the idle edges of the window do not
    // lower the rate.
    Out["ticks_per_s"] = Span > 0 ? (FTicks.size() - 1) / Span : 0;
    Out["interval_median_ms"] = Percentile(Intervals, 0.5);
    Out["interval_p99_ms"] = Percentile(Intervals, 0.99);
    Out["interval_max_ms"] =
        Intervals.empty() ? 0 : *std::max_element(Intervals.begin(), Intervals.end());
    // Percent of one core: 0.5 CPU seconds in a 5 s window are 10, and several busy threads can
    // pass 100.
    Out["cpu_program"] = FWall > 0 ? 100 * FOwnCpu / FWall : 0;
    Out["cpu_server"] = FWall > 0 ? 100 * (FServerCpu + FWindowManagerCpu) / FWall : 0;
    Out["cpu_window_manager"] = FWall > 0 ? 100 * FWindowManagerCpu / FWall : 0;
    Out["server_found"] = FServer > 0;
    Out["server_pid"] = FServer;
    for (std::size_t I = 0; I < FWindowManagers.size(); ++I)
        Out["window_manager_pid_" + std::to_string(I + 1)] = FWindowManagers[I];
    Out["seconds"] = FWall;
    for (const auto& [Name, Switches] : FSwitches) {
        Out["switches_vol." + Name] = static_cast<double>(Switches.first);
        Out["switches_invol." + Name] = static_cast<double>(Switches.second);
    }
    // Without a counter these names are left out altogether, so a reader can tell a program that
    // counts no frames from one that made none.
    if (FCounts) {
        Out["frames"] = static_cast<double>(FFrames.Frames);
        Out["bytes"] = static_cast<double>(FFrames.Bytes);
        Out["changed_pixels"] = static_cast<double>(FFrames.ChangedPixels);
        Out["least_pixels"] = static_cast<double>(FFrames.LeastPixels);
        Out["least_box_pixels"] = static_cast<double>(FFrames.LeastBoxPixels);
        Out["whole_frames"] = static_cast<double>(FFrames.WholeFrames);
    }
}

// The reader splits the line at blanks and each word at its first '=', so names must contain
// neither; ThreadSwitches cleans thread names for this reason.
void PrintResult(const std::map<std::string, double>& Figures) {
    std::printf("result");
    for (const auto& [Name, Value] : Figures)
        std::printf(" %s=%.10g", Name.c_str(), Value);
    std::printf("\n");
    std::fflush(stdout);
}

namespace {

[[noreturn]] void Usage(const char* Program, const char* Problem) {
    std::fprintf(stderr,
                 "%s: %s\nusage: %s [--seconds N] [--kind 0..6] [--colored 0|1] [--trace 0|1] "
                 "[--radius 1..999] [--mass 1..100000] [--seed N]\n",
                 Program, Problem, Program);
    // The non-zero status also makes brimfall-live's RunMeasured reject the run.
    std::exit(2);
}

double Number(const char* Program, const char* Text, double Low, double High) {
    char* End = nullptr;
    const double Value = std::strtod(Text, &End);
    // Refuses text with no number at its start and text with anything after the number, such as
    // "5x". The range test is written as a negation so that NaN, for which every comparison is
    // false, is refused as well.
    if (End == Text || *End != '\0' || !(Value >= Low && Value <= High))
        Usage(Program, "bad value");
    return Value;
}

} // namespace

// Options come in pairs of name and value; what is not given keeps its default from TLiveOptions,
// and a repeated option takes its last value. Number checks each range before the conversion to an
// integer, which drops any fraction. The seed's limit of 1e15 lies below 2^53, so every whole seed
// passes through double exactly.
TLiveOptions ParseLiveOptions(int Argc, char** Argv, int First, const char* Program) {
    TLiveOptions O;
    for (int I = First; I < Argc; ++I) {
        const std::string Name = Argv[I];
        if (I + 1 >= Argc)
            Usage(Program, "missing value");
        const char* Value = Argv[++I];
        if (Name == "--seconds")
            O.Seconds = Number(Program, Value, 0.5, 3600);
        else if (Name == "--kind")
            O.Kind = static_cast<int>(Number(Program, Value, 0, 6));
        else if (Name == "--colored")
            O.Colored = Number(Program, Value, 0, 1) != 0;
        else if (Name == "--trace")
            O.Trace = Number(Program, Value, 0, 1) != 0;
        else if (Name == "--radius")
            O.Radius = static_cast<int>(Number(Program, Value, 1, 999));
        else if (Name == "--mass")
            O.Mass = static_cast<int>(Number(Program, Value, 1, 100000));
        else if (Name == "--seed")
            O.Seed = static_cast<std::uint64_t>(Number(Program, Value, 0, 1e15));
        else
            Usage(Program, "unknown option");
    }
    return O;
}

// Blocks in a local event loop until the window has been measured. The caller must have connected
// its ticks to Probe.Tick beforehand, or the tick figures come out as zero.
std::map<std::string, double> MeasureFullScreen(QWidget& Window, TLiveProbe& Probe,
                                                double Seconds) {
    constexpr int SettleMs = 500;
    // Set before show, because changing the flags of a visible widget hides it.
    Window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    Window.setWindowState(Qt::WindowFullScreen);
    Window.show();
    Window.activateWindow();
    QEventLoop Loop;
    // The captured references stay valid because Loop.exec returns only after the inner timer has
    // called quit. With Loop as context, a timer still pending when it is destroyed would not
    // fire.
    QTimer::singleShot(SettleMs, &Loop, [&] {
        Probe.Start();
        // The second timer starts only once the probe is open, so settling takes nothing from the
        // measured time; 2.5 seconds become 2500 ms.
        QTimer::singleShot(static_cast<int>(Seconds * 1000), &Loop, [&] {
            Probe.Stop();
            Loop.quit();
        });
    });
    Loop.exec();
    std::map<std::string, double> Figures;
    Probe.Report(Figures);
    Figures["peak_resident_mb"] = PeakResidentMB();
    // Qt gives widget sizes in logical pixels, which differ from device pixels on a scaled screen.
    Figures["width"] = Window.width();
    Figures["height"] = Window.height();
    return Figures;
}
