#include "ExactMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t FractionMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t ImplicitBit = std::uint64_t{1} << 52;

std::uint64_t BitsOf(double X) {
    return std::bit_cast<std::uint64_t>(X);
}

/// The power of two whose biased exponent is Biased (1 to 2046).
double PowerOfTwoBiased(int Biased) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(Biased) << 52);
}

/// 2^E for E from -1022 to 1023.
double PowerOfTwo(int E) {
    return PowerOfTwoBiased(E + 1023);
}

struct TDoubleDouble {
    double Hi;
    double Lo;
};

/// Hi + Lo == A, each half with at most 26 significant bits (Veltkamp's split).
TDoubleDouble Split(double A) {
    const double T = 134217729.0 * A; // 2^27 + 1
    const double Hi = T - (T - A);
    return {Hi, A - Hi};
}

/// Hi + Lo == A * B exactly (Dekker's product), as long as nothing overflows or underflows:
/// the operands here all lie between 1/8 and 8.
TDoubleDouble ExactProduct(double A, double B) {
    const double P = A * B;
    const TDoubleDouble As = Split(A);
    const TDoubleDouble Bs = Split(B);
    return {P, ((As.Hi * Bs.Hi - P) + As.Hi * Bs.Lo + As.Lo * Bs.Hi) + As.Lo * Bs.Lo};
}

/// A non-negative double or a midpoint between two as Mantissa * 2^Exponent.
struct TBinary {
    std::uint64_t Mantissa;
    int Exponent;
};

/// X >= 0 and finite.
TBinary Decompose(double X) {
    const std::uint64_t Bits = BitsOf(X);
    const int Biased = static_cast<int>(Bits >> 52);
    if (Biased == 0)
        return {Bits & FractionMask, -1074};
    return {(Bits & FractionMask) | ImplicitBit, Biased - 1075};
}

/// An unsigned integer of up to 320 bits in 32-bit limbs, the least significant first.
struct TWideNumber {
    std::uint32_t Limbs[10] = {};
};

TWideNumber WideNumber(std::uint64_t Value) {
    TWideNumber N;
    N.Limbs[0] = static_cast<std::uint32_t>(Value);
    N.Limbs[1] = static_cast<std::uint32_t>(Value >> 32);
    return N;
}

/// A * B, which must fit in 320 bits.
TWideNumber Multiply(const TWideNumber& A, const TWideNumber& B) {
    TWideNumber Product;
    for (int I = 0; I < 10; ++I) {
        std::uint64_t Carry = 0;
        for (int J = 0; I + J < 10; ++J) {
            // At most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
            const std::uint64_t T =
                std::uint64_t{A.Limbs[I]} * B.Limbs[J] + Product.Limbs[I + J] + Carry;
            Product.Limbs[I + J] = static_cast<std::uint32_t>(T);
            Carry = T >> 32;
        }
    }
    return Product;
}

/// A < 2^E.
bool IsBelowPowerOfTwo(const TWideNumber& A, int E) {
    for (int I = 0; I < 10; ++I) {
        const int Low = 32 * I;
        if (Low + 32 <= E)
            continue;
        const std::uint32_t Mask = Low >= E ? ~0u : ~((1u << (E - Low)) - 1);
        if ((A.Limbs[I] & Mask) != 0)
            return false;
    }
    return true;
}

/// Whether X^-3/2 is above Point (X positive and finite). The value v has v² X³ = 1, so it
/// is above Point exactly when Point² X³ < 1: an integer comparison of M² Xm³ with a power of
/// two, at most 2 * 55 + 3 * 53 bits.
bool ValueIsAbove(TBinary X, TBinary Point) {
    const TWideNumber P = WideNumber(Point.Mantissa);
    const TWideNumber Xw = WideNumber(X.Mantissa);
    const TWideNumber Product = Multiply(Multiply(P, P), Multiply(Multiply(Xw, Xw), Xw));
    return IsBelowPowerOfTwo(Product, -(2 * Point.Exponent + 3 * X.Exponent));
}

/// The double nearest to X^-3/2, found from Candidate (a finite double a step or two away at
/// most) by comparing the value exactly with the midpoints between neighbouring doubles. No
/// value is ever a midpoint: X^-3/2 is a fraction with a power of two below only for X = 4^j,
/// and then it is 2^-3j, never a midpoint (the one power of two among them is 2^-1075).
double RoundByMidpoints(double X, double Candidate) {
    const TBinary Xb = Decompose(X);
    double R = Candidate;
    for (;;) {
        const TBinary Rb = Decompose(R);
        // Above R the midpoint is (2 C + 1) 2^(Q - 1); for the largest double it is
        // 2^1024 - 2^970, past which the value rounds to infinity.
        if (ValueIsAbove(Xb, {2 * Rb.Mantissa + 1, Rb.Exponent - 1})) {
            R = std::bit_cast<double>(BitsOf(R) + 1);
            if (std::isinf(R))
                return R;
            continue;
        }
        if (R == 0)
            return R;
        // Below a normal power of two the doubles are twice as close.
        const bool Closer = Rb.Mantissa == ImplicitBit && Rb.Exponent > -1074;
        const TBinary Below = Closer ? TBinary{4 * Rb.Mantissa - 1, Rb.Exponent - 2}
                                     : TBinary{2 * Rb.Mantissa - 1, Rb.Exponent - 1};
        if (ValueIsAbove(Xb, Below))
            return R;
        R = std::bit_cast<double>(BitsOf(R) - 1);
    }
}

/// X^-3/2 rounded to nearest, for X from 2^-600 to 2^600.
///
/// With u = 2^-53, R = 1 / (X sqrt(X)) is within about 3 u of the value v. Then
/// v = R (1 - E)^-1/2 with E = 1 - R² X³ of about 6 u at most, and R + R (E/2 + 3E²/8) leaves
/// out only 5E³/16. E comes from exact products: R X = Ph + Pl, Ph² = Qh + Ql and
/// Qh X = Th + Tl, so that R² X³ = Th + Tl + X (Ql + 2 Ph Pl + Pl²). Leaving out Pl² and the
/// five roundings cost at most 24 u² in E, so 12 u² in the sum, and forming the step 6 u² more:
/// Zh + Zl is within 18 u², less than 2^-101, of v, relative. Zh is the rounded value unless
/// that could carry it across the midpoint on Zl's side; then, for about one input in 2^43, the
/// exact comparison decides. Nothing overflows or underflows in this range.
double DirectPowMinusThreeHalves(double X) {
    const double R = 1 / (X * std::sqrt(X));
    const TDoubleDouble P = ExactProduct(R, X);
    const TDoubleDouble Q = ExactProduct(P.Hi, P.Hi);
    const TDoubleDouble T = ExactProduct(Q.Hi, X);
    // 1 - T.Hi is exact: T.Hi is within a few units in the last place of 1.
    const double E = ((1 - T.Hi) - T.Lo) - (Q.Lo + 2 * P.Hi * P.Lo) * X;
    const double Step = R * (E * 0.5 + E * E * 0.375);
    const double Zh = R + Step;
    const double Zl = Step - (Zh - R);

    const int Biased = static_cast<int>(BitsOf(Zh) >> 52);
    // Below a power of two the doubles are twice as close.
    const bool CloserBelow = Zl < 0 && (BitsOf(Zh) & FractionMask) == 0;
    const double HalfGap = PowerOfTwoBiased(Biased - (CloserBelow ? 54 : 53));
    const double Slack = PowerOfTwoBiased(Biased - 96); // at least 2^-97 Zh
    if (HalfGap - std::fabs(Zl) > Slack)
        return Zh;
    return RoundByMidpoints(X, Zh);
}

} // namespace

double PowMinusThreeHalves(double X) {
    if (X >= 0x1p-600 && X <= 0x1p600)
        return DirectPowMinusThreeHalves(X);
    if (!(X > 0))
        return X == 0 ? std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(X))
        return 0;

    // X = M 4^K with M in [1, 4), so that X^-3/2 = M^-3/2 2^(-3K).
    double Normal = X;
    int Shift = 0;
    if (Normal < std::numeric_limits<double>::min()) {
        Normal *= 0x1p108;
        Shift = 54;
    }
    const std::uint64_t Bits = BitsOf(Normal);
    const int E = static_cast<int>(Bits >> 52) - 1023;
    const int Half = E >> 1; // rounds down, negative E included
    const double M = std::bit_cast<double>((Bits & FractionMask) |
                                           (static_cast<std::uint64_t>(1023 + E - 2 * Half) << 52));
    const int K = Half - Shift;
    const double Y = DirectPowMinusThreeHalves(M);

    // Above 2^900. Y is rounded to 53 bits already, so the scaling is exact, or overflows exactly
    // when the value rounds past the largest double.
    if (K < 0)
        return (Y * 0x1p1023) * PowerOfTwo(-3 * K - 1023);
    // Perhaps subnormal: the second rounding of the product may be off by one step.
    return RoundByMidpoints(X, (Y * 0x1p-1000) * PowerOfTwo(-3 * K + 1000));
}
