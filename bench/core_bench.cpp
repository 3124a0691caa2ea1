// The cost of the simulation's per-tick work. A tick runs every 10 ms, so anything near a
// microsecond would still be harmless; the point is to notice a regression early.

#include "Colors.h"
#include "Particle.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr TScreenSize Screen{1920, 1080};

const char* const KindNames[] = {"none",       "linear",    "quadratic", "corners",
                                 "attractive", "repulsive", "chaos"};

/// One tick of the given kind with the dialog's defaults except the erase, which costs a
/// rounding more. The particle runs freely for a stretch of ticks and then starts again: left
/// alone for long, gravity settles it on the floor, where the bounces damp its sideways speed
/// into subnormal numbers and every tick becomes several times slower than in a real run.
void BM_Tick(benchmark::State& State) {
    const auto Kind = static_cast<std::uint8_t>(State.range(0));
    TSettings Settings;
    TRandom Rng(12345);
    TParticle Start = InitialState(Settings, Screen, Rng);
    Settings.PotKind = Kind;
    Settings.ArrowForces = true;
    Settings.LeaveTrace = false;
    Settings.Colored = State.range(1) != 0;
    Settings.Radius = 4;
    Settings.Mass = 10000;
    // Away from the centre and moving, so the 1/r² kinds do work from the start.
    Start.FPosition = {200.5, 150.25};
    Start.FVelocity = {0.05, 0.03};
    constexpr int TicksPerRun = 4096;
    TParticle P = Start;
    int Ticks = 0;
    for (auto _ : State) {
        if (++Ticks == TicksPerRun) {
            P = Start;
            Ticks = 0;
        }
        TTickPaint Paint = Tick(P, Settings, Screen, TArrowKeys{}, Rng);
        benchmark::DoNotOptimize(Paint);
    }
    benchmark::DoNotOptimize(P);
    State.SetLabel(KindNames[Kind]);
}
BENCHMARK(BM_Tick)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->ArgNames({"kind", "colored"});

/// The slow case described above, kept visible: gravity, the particle resting on the floor.
void BM_TickSettledOnTheFloor(benchmark::State& State) {
    TSettings Settings;
    TRandom Rng(12345);
    TParticle P = InitialState(Settings, Screen, Rng);
    Settings.PotKind = pkLinear;
    Settings.Mass = 10000;
    P.FPosition = {200.5, 150.25};
    P.FVelocity = {0.05, 0.03};
    for (int I = 0; I < 1000000; ++I)
        Tick(P, Settings, Screen, TArrowKeys{}, Rng);
    for (auto _ : State) {
        TTickPaint Paint = Tick(P, Settings, Screen, TArrowKeys{}, Rng);
        benchmark::DoNotOptimize(Paint);
    }
    benchmark::DoNotOptimize(P);
}
BENCHMARK(BM_TickSettledOnTheFloor);

void BM_NextColor(benchmark::State& State) {
    std::int32_t Frame = 0;
    for (auto _ : State) {
        TColor C = NextColor(Frame);
        benchmark::DoNotOptimize(C);
    }
    benchmark::DoNotOptimize(Frame);
}
BENCHMARK(BM_NextColor);

} // namespace

BENCHMARK_MAIN();
