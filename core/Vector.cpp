/*
 * Builds, adds and scales double vectors and rounds them to pixel points.
 */
#include "Vector.h"

#include <cmath>
#include <limits>

TVector MakeVector(double X, double Y) {
    return TVector{X, Y};
}

TVector AddVectors(TVector A, TVector B) {
    return TVector{A.X + B.X, A.Y + B.Y};
}

TVector ScaleVector(TVector V, double K) {
    return TVector{K * V.X, K * V.Y};
}

std::int32_t RoundToInt32(double Value) {
    using Limits = std::numeric_limits<std::int32_t>;
    // NaN would fail both range tests below and reach the cast.
    if (std::isnan(Value))
        return 0;
    // nearbyint honours the default rounding mode, round-half-to-even.
    const double Rounded = std::nearbyint(Value);
    // Clamped before the cast, since converting an out-of-range double is undefined.
    if (Rounded >= static_cast<double>(Limits::max()))
        return Limits::max();
    if (Rounded <= static_cast<double>(Limits::min()))
        return Limits::min();
    return static_cast<std::int32_t>(Rounded);
}

TPoint RoundVector(TVector V) {
    return TPoint{RoundToInt32(V.X), RoundToInt32(V.Y)};
}
