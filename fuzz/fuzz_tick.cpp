// The tick on arbitrary settings, screens and states: it never crashes or runs into undefined
// behaviour; a mass of 0 fails before anything moves; and from a finite, bounded start the state
// stays finite and on the screen.

#include "Errors.h"
#include "Fields.h"
#include "Particle.h"
#include "Random.h"
#include "Settings.h"
#include "Vector.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// A bound on the starting position and velocity that keeps every later value finite.
constexpr double StartBound = 1e6;

[[noreturn]] void Fail(const char* What, int Tick) {
    std::fprintf(stderr, "fuzz_tick: %s at tick %d\n", What, Tick);
    std::abort();
}

double RawDouble(FuzzedDataProvider& In) {
    const std::uint64_t Bits = In.ConsumeIntegral<std::uint64_t>();
    double Value = 0;
    std::memcpy(&Value, &Bits, sizeof Value);
    return Value;
}

TVector Vector(FuzzedDataProvider& In, bool Raw) {
    if (Raw) {
        const double X = RawDouble(In);
        return MakeVector(X, RawDouble(In));
    }
    const double X = In.ConsumeFloatingPointInRange(-StartBound, StartBound);
    return MakeVector(X, In.ConsumeFloatingPointInRange(-StartBound, StartBound));
}

bool IsFinite(TVector V) {
    return std::isfinite(V.X) && std::isfinite(V.Y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    FuzzedDataProvider In(Data, Size);
    TSettings S;
    S.PotKind = In.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t Flags = In.ConsumeIntegral<std::uint8_t>();
    S.Colored = Flags & 1;
    S.LeaveTrace = Flags & 2;
    S.ArrowForces = Flags & 4;
    S.CloseOnEsc = Flags & 8;
    const bool Raw = Flags & 16;
    S.Mass = In.ConsumeIntegral<std::int32_t>();
    S.Radius = In.ConsumeIntegral<std::int32_t>();
    const TScreenSize Screen{In.ConsumeIntegralInRange<std::int32_t>(1, 8192),
                             In.ConsumeIntegralInRange<std::int32_t>(1, 8192)};
    const int Ticks = In.ConsumeIntegralInRange(1, 300);
    TRandom Rng(In.ConsumeIntegral<std::uint64_t>());

    TParticle P;
    P.FPosition = Vector(In, Raw);
    P.FVelocity = Vector(In, Raw);
    // The only force a tick may keep from the one before; the others it computes afresh.
    P.FFieldForce = Raw ? Vector(In, true) : MakeVector(0, 0);
    P.FFrame = In.ConsumeIntegral<std::int32_t>();
    // Whether the state is one a run can reach: finite, and the field force a real one.
    const bool Bounded = !Raw;

    for (int T = 1; T <= Ticks; ++T) {
        const std::uint8_t Held = In.ConsumeIntegral<std::uint8_t>();
        const TArrowKeys Keys{(Held & 1) != 0, (Held & 2) != 0, (Held & 4) != 0, (Held & 8) != 0};
        const TParticle Before = P;
        if (S.Mass == 0) {
            try {
                Tick(P, S, Screen, Keys, Rng);
            } catch (const SimulationError&) {
                if (!(std::memcmp(&P.FPosition, &Before.FPosition, sizeof P.FPosition) == 0 &&
                      std::memcmp(&P.FVelocity, &Before.FVelocity, sizeof P.FVelocity) == 0 &&
                      P.FFrame == Before.FFrame))
                    Fail("a mass of 0 moved the particle", T);
                return 0;
            }
            Fail("a mass of 0 did not fail", T);
        }
        Tick(P, S, Screen, Keys, Rng);
        if (!Bounded)
            continue;
        if (!(IsFinite(P.FPosition) && IsFinite(P.FVelocity) && IsFinite(P.FAcceleration) &&
              IsFinite(P.FForce) && IsFinite(P.FKeyForce) && IsFinite(P.FFieldForce)))
            Fail("the state is no longer finite", T);
        if (!(P.FPosition.X >= 0 && P.FPosition.X <= Screen.W && P.FPosition.Y >= 0 &&
              P.FPosition.Y <= Screen.H))
            Fail("the particle is off the screen", T);
    }
    return 0;
}
