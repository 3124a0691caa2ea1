#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

/// A two-component double vector: positions (pixels), velocities, accelerations and forces.
struct TVector {
    double X = 0.0;
    double Y = 0.0;
    friend bool operator==(const TVector&, const TVector&) = default;
};

/// A pixel position on the screen: x to the right, y downward, origin top-left.
struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

/// The vector (X, Y).
constexpr TVector MakeVector(double X, double Y) {
    return TVector{X, Y};
}
/// Component-wise sum A + B.
constexpr TVector AddVectors(TVector A, TVector B) {
    return TVector{A.X + B.X, A.Y + B.Y};
}
/// K times V, component-wise.
constexpr TVector ScaleVector(TVector V, double K) {
    return TVector{K * V.X, K * V.Y};
}
/// Rounds to the nearest integer, ties to even. NaN becomes 0 and values beyond the 32-bit range
/// saturate at its ends, so a runaway particle never yields an undefined conversion.
inline std::int32_t RoundToInt32(double Value) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(Value))
        return 0;
    // Adding and taking away 2^52 leaves a double with no fraction bits, rounded by the FPU's
    // default mode, round-half-to-even: what nearbyint does, without the library call.
    // Magnitudes of 2^52 and more are whole numbers already.
    const double Magnitude = std::fabs(Value);
    const double Rounded =
        Magnitude < 0x1p52 ? std::copysign((Magnitude + 0x1p52) - 0x1p52, Value) : Value;
    if (Rounded >= static_cast<double>(Limits::max()))
        return Limits::max();
    if (Rounded <= static_cast<double>(Limits::min()))
        return Limits::min();
    return static_cast<std::int32_t>(Rounded);
}

/// Rounds each component with RoundToInt32.
inline TPoint RoundVector(TVector V) {
    return TPoint{RoundToInt32(V.X), RoundToInt32(V.Y)};
}
