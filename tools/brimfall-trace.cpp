// Runs the simulation core without a window and prints every paint request and the state after
// each tick, so that a run can be inspected, compared with another implementation or kept as a
// golden file.

#include "Errors.h"
#include "Particle.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* Usage =
    "usage: brimfall-trace [options]\n"
    "  --size WxH        window size in pixels (default 1920x1080)\n"
    "  --kind K          potential kind, 0..255, or unknown: the first that names no\n"
    "                    field (default 0)\n"
    "  --mass M          the stored Mass value, the dialog's value times 100 (default 10000)\n"
    "  --radius R        radius of the particle's circle (default 4)\n"
    "  --arrows 0|1      the arrow keys push the particle (default 1)\n"
    "  --trace 0|1       leave a trace instead of erasing the old circle (default 1)\n"
    "  --colored 0|1     draw in cycling colours instead of white (default 0)\n"
    "  --pos X,Y         initial position (default: the random initial state)\n"
    "  --vel VX,VY       initial velocity (default: the random initial state)\n"
    "  --frame N         initial colour frame counter (default 0)\n"
    "  --seed N          seed of the random generator (default: from the clock)\n"
    "  --ticks N         number of ticks (default 100)\n"
    "  --keys SPEC       held arrow keys: comma-separated TICK:KEYS items, TICK 0-based, KEYS\n"
    "                    a subset of the letters U D L R, or - for none; each holds from its\n"
    "                    tick on (default: none)\n"
    "  --help            print this text and exit\n"
    "Output, one line per event: 'erase X Y', 'draw X Y R G B' and\n"
    "'tick N pos PX PY vel VX VY field FX FY' after tick N (1-based).\n";

/// A command line the tool cannot run; the text names what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// From this tick on (0-based), these keys are held.
struct TKeyChange {
    std::int64_t FromTick = 0;
    TArrowKeys Keys;
};

struct TOptions {
    TScreenSize Screen{1920, 1080};
    std::uint8_t Kind = 0;
    std::int32_t Mass = 10000;
    std::int32_t Radius = 4;
    bool Arrows = true;
    bool Trace = true;
    bool Colored = false;
    std::optional<TVector> Position;
    std::optional<TVector> Velocity;
    std::int32_t Frame = 0;
    std::optional<std::uint64_t> Seed;
    std::int64_t Ticks = 100;
    std::vector<TKeyChange> Keys;
};

/// Thrown by the parsers below for a text they refuse; the caller names the whole option value.
struct BadText {};

/// The whole of Text as an integer of type T within [Min, Max]. from_chars reports overflow
/// instead of wrapping, so no text can make the conversion undefined.
template <typename T> T ParseInteger(std::string_view Text, T Min, T Max) {
    T Value{};
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End || Value < Min || Value > Max)
        throw BadText{};
    return Value;
}

/// The whole of Text as a double; "inf" and "nan" are accepted so that runaway states can be
/// reproduced, but a finite text out of the double range is not.
double ParseDouble(std::string_view Text) {
    double Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End)
        throw BadText{};
    return Value;
}

bool ParseFlag(std::string_view Text) {
    if (Text == "0")
        return false;
    if (Text == "1")
        return true;
    throw BadText{};
}

/// Text split at the first Separator; both halves must be non-empty.
std::pair<std::string_view, std::string_view> SplitPair(std::string_view Text, char Separator) {
    const auto At = Text.find(Separator);
    if (At == std::string_view::npos || At == 0 || At + 1 == Text.size())
        throw BadText{};
    return {Text.substr(0, At), Text.substr(At + 1)};
}

TVector ParseVector(std::string_view Text) {
    const auto [X, Y] = SplitPair(Text, ',');
    return MakeVector(ParseDouble(X), ParseDouble(Y));
}

TScreenSize ParseSize(std::string_view Text) {
    const auto [W, H] = SplitPair(Text, 'x');
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    return TScreenSize{ParseInteger<std::int32_t>(W, 1, Max),
                       ParseInteger<std::int32_t>(H, 1, Max)};
}

TArrowKeys ParseKeyLetters(std::string_view Text) {
    TArrowKeys Keys;
    if (Text == "-")
        return Keys;
    if (Text.empty())
        throw BadText{};
    for (char C : Text) {
        bool* Key = C == 'U'   ? &Keys.Up
                    : C == 'D' ? &Keys.Down
                    : C == 'L' ? &Keys.Left
                    : C == 'R' ? &Keys.Right
                               : nullptr;
        // A letter twice is most likely a typing error, so it is refused like an unknown one.
        if (Key == nullptr || *Key)
            throw BadText{};
        *Key = true;
    }
    return Keys;
}

/// The key changes in the order of their ticks; a tick may appear only once.
std::vector<TKeyChange> ParseKeys(std::string_view Text) {
    std::vector<TKeyChange> Changes;
    std::string_view Rest = Text;
    while (true) {
        const auto Comma = Rest.find(',');
        const std::string_view Item = Rest.substr(0, Comma);
        const auto [Tick, Letters] = SplitPair(Item, ':');
        Changes.push_back(
            {ParseInteger<std::int64_t>(Tick, 0, std::numeric_limits<std::int64_t>::max()),
             ParseKeyLetters(Letters)});
        if (Comma == std::string_view::npos)
            break;
        Rest = Rest.substr(Comma + 1);
    }
    std::stable_sort(Changes.begin(), Changes.end(), [](const TKeyChange& A, const TKeyChange& B) {
        return A.FromTick < B.FromTick;
    });
    for (std::size_t I = 1; I < Changes.size(); ++I)
        if (Changes[I].FromTick == Changes[I - 1].FromTick)
            throw BadText{};
    return Changes;
}

/// Applies one option with its value; throws BadText for a value it refuses.
void ApplyOption(std::string_view Option, std::string_view Value, TOptions& Options) {
    constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
    if (Option == "--size")
        Options.Screen = ParseSize(Value);
    else if (Option == "--kind")
        Options.Kind = Value == "unknown"
                           ? std::uint8_t{pkFirstUnknown}
                           : static_cast<std::uint8_t>(ParseInteger<int>(Value, 0, 255));
    else if (Option == "--mass")
        Options.Mass = ParseInteger<std::int32_t>(Value, Int32Min, Int32Max);
    else if (Option == "--radius")
        Options.Radius = ParseInteger<std::int32_t>(Value, Int32Min, Int32Max);
    else if (Option == "--arrows")
        Options.Arrows = ParseFlag(Value);
    else if (Option == "--trace")
        Options.Trace = ParseFlag(Value);
    else if (Option == "--colored")
        Options.Colored = ParseFlag(Value);
    else if (Option == "--pos")
        Options.Position = ParseVector(Value);
    else if (Option == "--vel")
        Options.Velocity = ParseVector(Value);
    else if (Option == "--frame")
        Options.Frame = ParseInteger<std::int32_t>(Value, Int32Min, Int32Max);
    else if (Option == "--seed")
        Options.Seed =
            ParseInteger<std::uint64_t>(Value, 0, std::numeric_limits<std::uint64_t>::max());
    else if (Option == "--ticks")
        Options.Ticks =
            ParseInteger<std::int64_t>(Value, 0, std::numeric_limits<std::int64_t>::max());
    else if (Option == "--keys")
        Options.Keys = ParseKeys(Value);
    else
        throw UsageError("unknown option " + std::string(Option));
}

/// Fills Options from the command line; returns false when only the usage was asked for.
bool ParseCommandLine(int Argc, char** Argv, TOptions& Options) {
    for (int I = 1; I < Argc; ++I) {
        std::string_view Option = Argv[I];
        if (Option == "--help" || Option == "-h")
            return false;
        std::string_view Value;
        if (const auto Equals = Option.find('=');
            Option.starts_with("--") && Equals != Option.npos) {
            Value = Option.substr(Equals + 1);
            Option = Option.substr(0, Equals);
        } else if (I + 1 < Argc) {
            Value = Argv[++I];
        } else {
            throw UsageError("missing value for " + std::string(Option));
        }
        try {
            ApplyOption(Option, Value, Options);
        } catch (const BadText&) {
            throw UsageError("invalid value '" + std::string(Value) + "' for " +
                             std::string(Option));
        }
    }
    return true;
}

void PrintPoint(const char* Verb, TPoint P) {
    std::printf("%s %d %d", Verb, P.X, P.Y);
}

/// Runs the ticks and prints them; returns the process's exit status.
int Run(const TOptions& Options) {
    TRandom Rng = Options.Seed ? TRandom(*Options.Seed) : TRandom::FromClock();
    TSettings Settings;
    TParticle P = InitialState(Settings, Options.Screen, Rng);
    // The initial state stores a mass of 100, which the dialog overwrites before the first tick.
    Settings.PotKind = Options.Kind;
    Settings.Colored = Options.Colored;
    Settings.LeaveTrace = Options.Trace;
    Settings.ArrowForces = Options.Arrows;
    Settings.Radius = Options.Radius;
    Settings.Mass = Options.Mass;
    if (Options.Position)
        P.FPosition = *Options.Position;
    if (Options.Velocity)
        P.FVelocity = *Options.Velocity;
    P.FFrame = Options.Frame;

    TArrowKeys Keys;
    std::size_t NextChange = 0;
    for (std::int64_t T = 0; T < Options.Ticks; ++T) {
        while (NextChange < Options.Keys.size() && Options.Keys[NextChange].FromTick <= T)
            Keys = Options.Keys[NextChange++].Keys;
        TTickPaint Paint;
        try {
            Paint = Tick(P, Settings, Options.Screen, Keys, Rng);
        } catch (const SimulationError& E) {
            std::fflush(stdout);
            std::fprintf(stderr, "brimfall-trace: tick %lld: %s\n", static_cast<long long>(T + 1),
                         E.what());
            return 1;
        }
        if (Paint.Erase) {
            PrintPoint("erase", Paint.ErasePoint);
            std::printf("\n");
        }
        PrintPoint("draw", Paint.DrawPoint);
        std::printf(" %d %d %d\n", RedOf(Paint.DrawColor), GreenOf(Paint.DrawColor),
                    BlueOf(Paint.DrawColor));
        std::printf("tick %lld pos %.17g %.17g vel %.17g %.17g field %.17g %.17g\n",
                    static_cast<long long>(T + 1), P.FPosition.X, P.FPosition.Y, P.FVelocity.X,
                    P.FVelocity.Y, P.FFieldForce.X, P.FFieldForce.Y);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int Argc, char** Argv) {
#ifdef _WIN32
    // A trace is the same bytes on every system: Windows' text mode would end its lines in CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    TOptions Options;
    try {
        if (!ParseCommandLine(Argc, Argv, Options)) {
            std::fputs(Usage, stdout);
            return 0;
        }
    } catch (const UsageError& E) {
        std::fprintf(stderr, "brimfall-trace: %s\n%s", E.what(), Usage);
        return 2;
    }
    return Run(Options);
}
