/*
 * Seeds a generator from clock ticks and draws bounded integers, leaving the engine untouched when
 * N is not positive.
 */
#include "Random.h"

#include <chrono>

TRandom TRandom::FromClock() {
    const auto Ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return TRandom(static_cast<std::uint64_t>(Ticks));
}

std::int32_t TRandom::Random(std::int32_t N) {
    if (N <= 0)
        return 0;
    return std::uniform_int_distribution<std::int32_t>(0, N - 1)(Engine);
}
