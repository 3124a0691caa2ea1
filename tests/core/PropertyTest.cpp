// Randomised runs of the tick: every field kind, every combination of the options, masses from the
// smallest raw value to the largest the dialog stores, screens from a single pixel to 8K, and
// arrow keys pressed at random. After every tick the state must be finite, the paint requests must
// be the rounded positions, and the particle must sit where the wall rules put it.

#include "Colors.h"
#include "FieldCoverage.h"
#include "Fields.h"
#include "Particle.h"
#include "Random.h"
#include "Settings.h"
#include "Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// Runs per kind: each of the eight option combinations gets this many seeds. Together with the
// ticks per run this makes about 5.8 million ticks over the nine kinds, long enough runs for a
// slow drift of the velocity to show.
constexpr int SeedsPerOptions = 16;
constexpr int TicksPerRun = 5000;

// Screens every kind meets at least once: single pixels, single rows and columns, odd sizes, the
// usual sizes and the largest. The other runs draw a random size.
const TScreenSize SpecialScreens[] = {
    {1, 1},   {1, 2},   {2, 1},     {1, 4320},    {7680, 1},   {3, 5},       {2, 2},
    {65, 65}, {64, 64}, {641, 479}, {1920, 1080}, {1366, 768}, {7680, 4320},
};

bool IsFinite(TVector V) {
    return std::isfinite(V.X) && std::isfinite(V.Y);
}

std::string Show(TVector V) {
    std::ostringstream Out;
    Out.precision(17);
    Out << "(" << V.X << ", " << V.Y << ")";
    return Out.str();
}

/// Where one axis of the particle ends up after the walls: unchanged inside 0..Size (both ends
/// included), at 1 beyond the near edge, at Size - 1 beyond the far one. With Size >= 1 the near
/// correction never lands beyond the far edge, so at most one of the two applies.
double AfterWalls(double Moved, std::int32_t Size, int& Bounces) {
    if (!(Moved >= 0)) {
        ++Bounces;
        return 1;
    }
    if (!(Size >= Moved)) {
        ++Bounces;
        return Size - 1;
    }
    return Moved;
}

/// A colour the cycle can give: every channel between 13 (0.05) and 128 (0.5), or the pure red
/// a wrapped, negative counter gets.
bool IsCycleColour(TColor C, std::int32_t Frame) {
    if (Frame < 0 && C == RGBColor(255, 0, 0))
        return true;
    for (int Channel : {RedOf(C), GreenOf(C), BlueOf(C)})
        if (Channel < 13 || Channel > 128)
            return false;
    return (C >> 24) == 0;
}

/// The first property the tick broke, or an empty text.
std::string Violation(const TParticle& Before, const TParticle& After, const TTickPaint& Paint,
                      const TSettings& S, TScreenSize Screen, const TArrowKeys& Keys) {
    const struct {
        const char* Name;
        TVector V;
    } Vectors[] = {{"position", After.FPosition},         {"velocity", After.FVelocity},
                   {"acceleration", After.FAcceleration}, {"force", After.FForce},
                   {"key force", After.FKeyForce},        {"field force", After.FFieldForce}};
    for (const auto& Item : Vectors)
        if (!IsFinite(Item.V))
            return std::string(Item.Name) + " is not finite: " + Show(Item.V);

    // The arrow keys push 2 per key when they may, opposite keys cancelling, and the force is
    // their push plus the field's.
    const TVector Push =
        S.ArrowForces ? MakeVector(2.0 * (Keys.Right - Keys.Left), 2.0 * (Keys.Down - Keys.Up))
                      : MakeVector(0, 0);
    if (After.FKeyForce != Push)
        return "key force " + Show(After.FKeyForce) + " instead of " + Show(Push);
    if (After.FForce != AddVectors(After.FKeyForce, After.FFieldForce))
        return "force " + Show(After.FForce) + " is not key force plus field force";

    // Painting: the erase (only without a trace) where the particle was, the draw where it moved.
    if (Paint.Erase != !S.LeaveTrace)
        return "erase requested with the trace option " + std::to_string(S.LeaveTrace);
    if (Paint.Erase && !(Paint.ErasePoint == RoundVector(Before.FPosition)))
        return "erase point is not the rounded position before the tick " + Show(Before.FPosition);
    const TVector NewVelocity =
        AddVectors(Before.FVelocity, ScaleVector(After.FAcceleration, TimeStep));
    const TVector Moved = AddVectors(Before.FPosition, ScaleVector(NewVelocity, TimeStep));
    if (!(Paint.DrawPoint == RoundVector(Moved)))
        return "draw point is not the rounded moved position " + Show(Moved);

    // The walls.
    int Bounces = 0;
    const TVector Expected =
        MakeVector(AfterWalls(Moved.X, Screen.W, Bounces), AfterWalls(Moved.Y, Screen.H, Bounces));
    if (After.FPosition != Expected)
        return "position " + Show(After.FPosition) + " after the walls, expected " +
               Show(Expected) + " from " + Show(Moved);
    if (!(After.FPosition.X >= 0 && After.FPosition.X <= Screen.W && After.FPosition.Y >= 0 &&
          After.FPosition.Y <= Screen.H))
        return "position " + Show(After.FPosition) + " is off the screen";
    if (Bounces == 0 && After.FVelocity != NewVelocity)
        return "velocity changed without a bounce";
    // A bounce loses a tenth of the speed, twice in a corner; it never gains any.
    const double SpeedIn = std::hypot(NewVelocity.X, NewVelocity.Y);
    const double SpeedOut = std::hypot(After.FVelocity.X, After.FVelocity.Y);
    if (Bounces > 0 && std::fabs(SpeedOut - SpeedIn * std::pow(0.9, Bounces)) > 1e-12 * SpeedIn)
        return "speed " + std::to_string(SpeedOut) + " after " + std::to_string(Bounces) +
               " bounce(s) from " + std::to_string(SpeedIn);

    // Colour: one frame per coloured draw, white otherwise.
    if (S.Colored) {
        const std::int32_t Next =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(Before.FFrame) + 1u);
        if (After.FFrame != Next)
            return "frame " + std::to_string(After.FFrame) + " after " +
                   std::to_string(Before.FFrame);
        if (!IsCycleColour(Paint.DrawColor, After.FFrame))
            return "colour " + std::to_string(Paint.DrawColor) + " is not on the hue wheel";
    } else if (After.FFrame != Before.FFrame || Paint.DrawColor != clWhite) {
        return "white draw changed the frame or the colour";
    }
    return {};
}

/// A stored mass: the dialog's range (1 to 100000, times 100), the small raw values the core also
/// takes, the two ends of the 32-bit range and small negative values.
std::int32_t DrawMass(std::mt19937_64& Gen) {
    switch (std::uniform_int_distribution<int>(0, 5)(Gen)) {
    case 0:
    case 1: {
        // Log-uniform over the dialog's values, so that small and large masses are equally common.
        const double Exponent = std::uniform_real_distribution<double>(0, 5)(Gen);
        return static_cast<std::int32_t>(std::lround(std::pow(10.0, Exponent))) * 100;
    }
    case 2:
        return std::uniform_int_distribution<std::int32_t>(1, 100)(Gen);
    case 3: {
        const std::int32_t Ends[] = {1, 100, 10000000, Int32Max, Int32Min, -1};
        return Ends[std::uniform_int_distribution<int>(0, 5)(Gen)];
    }
    case 4:
        return std::uniform_int_distribution<std::int32_t>(-100, -1)(Gen);
    default:
        return std::uniform_int_distribution<std::int32_t>(101, 10000000)(Gen);
    }
}

TScreenSize DrawScreen(int Run, std::mt19937_64& Gen) {
    constexpr int SpecialCount = sizeof(SpecialScreens) / sizeof(SpecialScreens[0]);
    if (Run < SpecialCount)
        return SpecialScreens[Run];
    // Small screens are where the wall rules meet each other, so they come often.
    const std::int32_t MaxW = std::uniform_int_distribution<int>(0, 2)(Gen) == 0 ? 16 : 7680;
    const std::int32_t MaxH = std::uniform_int_distribution<int>(0, 2)(Gen) == 0 ? 16 : 4320;
    return {std::uniform_int_distribution<std::int32_t>(1, MaxW)(Gen),
            std::uniform_int_distribution<std::int32_t>(1, MaxH)(Gen)};
}

struct TKindCase {
    const char* Name;
    std::uint8_t Kind;
};

void PrintTo(const TKindCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class TickProperties : public ::testing::TestWithParam<TKindCase> {};

TEST_P(TickProperties, StateStaysFiniteAndOnScreen) {
    const std::uint8_t Kind = GetParam().Kind;
    for (int Options = 0; Options < 8; ++Options) {
        for (int SeedIndex = 0; SeedIndex < SeedsPerOptions; ++SeedIndex) {
            const int Run = Options * SeedsPerOptions + SeedIndex;
            const std::uint64_t Seed = 1000003ull * (Kind + 1) + static_cast<std::uint64_t>(Run);
            std::mt19937_64 Gen(Seed);

            TSettings S;
            S.PotKind = Kind;
            S.Colored = (Options & 1) != 0;
            S.LeaveTrace = (Options & 2) != 0;
            S.ArrowForces = (Options & 4) != 0;
            S.CloseOnEsc = true;
            // The core never reads the radius.
            S.Radius = std::uniform_int_distribution<std::int32_t>(-999, 999)(Gen);
            const TScreenSize Screen = DrawScreen(Run, Gen);
            TRandom Rng(Seed);
            TParticle P = InitialState(S, Screen, Rng);
            S.Mass = DrawMass(Gen);
            // Some coloured runs start just before the frame counter wraps.
            if (std::uniform_int_distribution<int>(0, 3)(Gen) == 0)
                P.FFrame = Int32Max - std::uniform_int_distribution<std::int32_t>(0, 500)(Gen);

            SCOPED_TRACE(::testing::Message()
                         << "seed " << Seed << ", kind " << int(Kind) << ", colored " << S.Colored
                         << ", trace " << S.LeaveTrace << ", arrows " << S.ArrowForces
                         << ", screen " << Screen.W << "x" << Screen.H << ", mass " << S.Mass
                         << ", start " << Show(P.FPosition) << " moving " << Show(P.FVelocity));

            TArrowKeys Keys;
            int KeysLeft = 0;
            for (int T = 1; T <= TicksPerRun; ++T) {
                // The keys change after a random number of ticks; half the time none is held.
                if (KeysLeft-- == 0) {
                    KeysLeft = std::uniform_int_distribution<int>(0, 40)(Gen);
                    const unsigned Held = std::uniform_int_distribution<unsigned>(0, 31)(Gen);
                    Keys = Held >= 16 ? TArrowKeys()
                                      : TArrowKeys{(Held & 1) != 0, (Held & 2) != 0,
                                                   (Held & 4) != 0, (Held & 8) != 0};
                }
                const TParticle Before = P;
                const TTickPaint Paint = Tick(P, S, Screen, Keys, Rng);
                const std::string Broken = Violation(Before, P, Paint, S, Screen, Keys);
                ASSERT_EQ(Broken, "") << "tick " << T << ": was at " << Show(Before.FPosition)
                                      << " moving " << Show(Before.FVelocity);
            }
        }
    }
}

const TKindCase KindCases[] = {
    {"None", pkNone},
    {"Linear", pkLinear},
    {"Quadratic", pkQuadratic},
    {"Corners", pkCorners},
    {"Attractive", pkAttractive},
    {"Repulsive", pkRepulsive},
    {"Chaos", pkChaos},
    {"FirstUnknownKind", pkFirstUnknown},
    {"Kind255", 255},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TickProperties, ::testing::ValuesIn(KindCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TickPropertiesCases, CoverEveryField) {
    EXPECT_TRUE(CoversEveryField(KindsOf(KindCases, [](const TKindCase& C) { return C.Kind; })));
}

} // namespace
