#pragma once

#include <cstdint>
#include <random>

/// The simulation's random source. Each simulation window owns one; tests seed it to make a
/// run reproducible.
class TRandom {
public:
    explicit TRandom(std::uint64_t Seed) : Engine(Seed) {}
    /// A generator seeded from the clock, as each new window gets.
    static TRandom FromClock();

    /// A uniform integer from 0 to N - 1; 0 when N is not positive.
    std::int32_t Random(std::int32_t N);

private:
    std::mt19937_64 Engine;
};
