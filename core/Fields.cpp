#include "Fields.h"

#include "ExactMath.h"
#include "Settings.h"

#include <cmath>

namespace {

constexpr int SourceStrength = 200000;

/// The inverse-square source at the centre; Strength < 0 attracts, > 0 repels.
TVector InverseSquareForce(int Strength, TVector Position, TScreenSize Screen, TVector Previous) {
    const std::int32_t Cx = Screen.CentreX();
    const std::int32_t Cy = Screen.CentreY();
    // Exactly on the centre's column or row the force is not recomputed.
    if (Position.X == Cx || Position.Y == Cy)
        return Previous;
    const int G = OutsideCore(Position.X, Position.Y, Screen);
    const double Dx = Position.X - Cx;
    const double Dy = Position.Y - Cy;
    const double R2 = Dx * Dx + Dy * Dy;
    // (r²)^-1.5 is 1/r³; times (dx, dy) that gives a magnitude of Strength/r². Correctly
    // rounded, so that a run gives the same doubles on every platform.
    const double K = (G * Strength) * PowMinusThreeHalves(R2);
    return MakeVector(K * Dx, K * Dy);
}

} // namespace

int OutsideCore(double X, double Y, TScreenSize Screen) {
    const double Dx = X - Screen.CentreX();
    const double Dy = Y - Screen.CentreY();
    return std::sqrt(Dx * Dx + Dy * Dy) > CoreRadius ? 1 : 0;
}

TVector FieldForce(std::uint8_t PotKind, TVector Position, TScreenSize Screen, TVector Previous,
                   TRandom& Rng) {
    // Every field named, and no default: the compiler asks for the force of a field added.
    switch (static_cast<TPotKind>(PotKind)) {
    case pkNone:
    case pkFirstUnknown:
        break;
    case pkLinear:
        return MakeVector(0, 1);
    case pkQuadratic:
        // The product first, then the division by the width.
        return MakeVector((Position.X - Screen.CentreX()) * -16 / Screen.W, 0);
    case pkCorners: {
        // Both axes scale with 1/W, the height plays no part.
        const double InvW = 1.0 / Screen.W;
        return MakeVector((Position.X - Screen.CentreX()) * InvW,
                          (Position.Y - Screen.CentreY()) * InvW);
    }
    case pkAttractive:
        return InverseSquareForce(-SourceStrength, Position, Screen, Previous);
    case pkRepulsive:
        return InverseSquareForce(SourceStrength, Position, Screen, Previous);
    case pkChaos: {
        const double Fx = Rng.Random(20) - 10;
        const double Fy = Rng.Random(20) - 10;
        return MakeVector(Fx, Fy);
    }
    }
    // No field, or a value beyond the last one.
    return MakeVector(0, 0);
}
