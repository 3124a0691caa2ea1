#pragma once

#include <cstdint>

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
TVector MakeVector(double X, double Y);
/// Component-wise sum A + B.
TVector AddVectors(TVector A, TVector B);
/// K times V, component-wise.
TVector ScaleVector(TVector V, double K);
/// Rounds each component to the nearest integer, ties to even. NaN becomes 0 and values
/// beyond the 32-bit range saturate at its ends, so a runaway particle never yields an
/// undefined conversion.
TPoint RoundVector(TVector V);
/// One component of RoundVector.
std::int32_t RoundToInt32(double Value);
