#pragma once

#include "Random.h"
#include "Vector.h"

#include <cstdint>

/// Radius in pixels of the core around the centre inside which the 1/r² sources exert no force.
inline constexpr int CoreRadius = 32;

/// The screen a field is laid out on: width and height in pixels. The field's centre is the
/// integer point (W div 2, H div 2).
struct TScreenSize {
    std::int32_t W = 0;
    std::int32_t H = 0;
    std::int32_t CentreX() const { return W / 2; }
    std::int32_t CentreY() const { return H / 2; }
};

/// 1 if (X, Y) lies strictly farther than CoreRadius from the centre of Screen, else 0.
int OutsideCore(double X, double Y, TScreenSize Screen);

/// The force the field of kind PotKind exerts at Position. Previous is the force of the last
/// tick, which the 1/r² sources keep when the particle is exactly level with the centre on
/// either axis. pkChaos draws two numbers from Rng; no other kind touches it.
TVector FieldForce(std::uint8_t PotKind, TVector Position, TScreenSize Screen, TVector Previous,
                   TRandom& Rng);
