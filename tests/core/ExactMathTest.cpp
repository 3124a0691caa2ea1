#include "ExactMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Max = std::numeric_limits<double>::max();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The check below needs no wider floating type: with v = x^-3/2 we have v² x³ = 1, so r is the
// nearest double to v when the midpoints m- and m+ around r satisfy m-² x³ < 1 < m+² x³ (no
// value is ever a midpoint). Both sides are integers times powers of two.

/// An unsigned integer of up to 384 bits in 32-bit limbs, the least significant first.
struct TBig {
    static constexpr int Size = 12;
    std::uint32_t Limbs[Size] = {};
};

TBig Big(std::uint64_t Value) {
    TBig B;
    B.Limbs[0] = static_cast<std::uint32_t>(Value);
    B.Limbs[1] = static_cast<std::uint32_t>(Value >> 32);
    return B;
}

/// The number of limbs up to the highest non-zero one.
int Length(const TBig& A) {
    int N = TBig::Size;
    while (N > 0 && A.Limbs[N - 1] == 0)
        --N;
    return N;
}

TBig Times(const TBig& A, const TBig& B) {
    TBig P;
    const int La = Length(A);
    const int Lb = Length(B);
    if (La + Lb > TBig::Size) {
        ADD_FAILURE() << "product too wide";
        return P;
    }
    for (int I = 0; I < La; ++I) {
        std::uint64_t Carry = 0;
        for (int J = 0; J < Lb; ++J) {
            const std::uint64_t T = std::uint64_t{A.Limbs[I]} * B.Limbs[J] + P.Limbs[I + J] + Carry;
            P.Limbs[I + J] = static_cast<std::uint32_t>(T);
            Carry = T >> 32;
        }
        P.Limbs[I + Lb] = static_cast<std::uint32_t>(Carry);
    }
    return P;
}

int BitLength(const TBig& A) {
    const int N = Length(A);
    return N == 0 ? 0 : 32 * (N - 1) + std::bit_width(A.Limbs[N - 1]);
}

bool IsPowerOfTwo(const TBig& A) {
    int Ones = 0;
    for (std::uint32_t Limb : A.Limbs)
        Ones += std::popcount(Limb);
    return Ones == 1;
}

/// A positive number Mantissa * 2^Exponent.
struct TExact {
    std::uint64_t Mantissa;
    int Exponent;
};

/// A positive finite double as a 53-bit mantissa (subnormals too) and an exponent.
TExact ExactOf(double X) {
    int E = 0;
    const double F = std::frexp(X, &E); // X = F 2^E, F in [1/2, 1)
    return {static_cast<std::uint64_t>(std::ldexp(F, 53)), E - 53};
}

/// The midpoint between the positive doubles A < B; B may be infinity, which stands for 2^1024,
/// the next step after the largest double.
TExact Midpoint(double A, double B) {
    const TExact Hi = std::isinf(B) ? TExact{1, 1024} : ExactOf(B);
    if (A == 0)
        return {Hi.Mantissa, Hi.Exponent - 1};
    TExact Lo = ExactOf(A);
    TExact High = Hi;
    // Neighbours' exponents differ by one at most.
    const int Base = std::min(Lo.Exponent, High.Exponent);
    Lo.Mantissa <<= Lo.Exponent - Base;
    High.Mantissa <<= High.Exponent - Base;
    return {Lo.Mantissa + High.Mantissa, Base - 1};
}

/// The sign of M² X³ - 1.
int CompareWithOne(double X, TExact M) {
    const TExact Xe = ExactOf(X);
    const TBig Xb = Big(Xe.Mantissa);
    const TBig Mb = Big(M.Mantissa);
    const TBig P = Times(Times(Mb, Mb), Times(Times(Xb, Xb), Xb));
    // M² X³ = P 2^Scale, compared with 1 = 2^0.
    const int Scale = 2 * M.Exponent + 3 * Xe.Exponent;
    const int Top = BitLength(P) - 1 + Scale; // P 2^Scale lies in [2^Top, 2^(Top+1))
    if (Top != 0)
        return Top > 0 ? 1 : -1;
    return IsPowerOfTwo(P) ? 0 : 1;
}

/// Whether R is the double nearest to X^-3/2, for a positive finite X.
bool IsNearest(double X, double R) {
    if (std::isnan(R) || R < 0)
        return false;
    if (R > 0 && CompareWithOne(X, Midpoint(std::nextafter(R, 0.0), R)) >= 0)
        return false;
    if (!std::isinf(R) && CompareWithOne(X, Midpoint(R, std::nextafter(R, Inf))) <= 0)
        return false;
    return true;
}

TEST(NearestCheck, AcceptsTheNearestDoubleAndRejectsItsNeighbours) {
    struct Case {
        double X, R;
    };
    const Case Cases[] = {
        {4, 0.125},
        {2, 0x1.6a09e667f3bcdp-2},
        {1 - 0x1p-52, 0x1.0000000000002p+0},
        {0x1.ffffffffffff4p+681, 0x0.8000000000005p-1022},
        {0x1p716, 0x0.0000000000001p-1022},
        {0x1p-682, 0x1p1023},
        {0x1.428a2f98d728cp-683, 0x1.ffffffffffffdp+1023},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << C.X);
        EXPECT_TRUE(IsNearest(C.X, C.R));
        EXPECT_FALSE(IsNearest(C.X, std::nextafter(C.R, 0.0)));
        EXPECT_FALSE(IsNearest(C.X, std::nextafter(C.R, Inf)));
    }
    EXPECT_TRUE(IsNearest(0x1p718, 0));
    EXPECT_FALSE(IsNearest(0x1p718, 0x0.0000000000001p-1022));
    EXPECT_TRUE(IsNearest(0x1p-684, Inf));
    EXPECT_FALSE(IsNearest(0x1p-684, Max));
}

struct PowerCase {
    std::string Name;
    double X;
    double Expected;
};

void PrintTo(const PowerCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class PowMinusThreeHalvesTable : public testing::TestWithParam<PowerCase> {};

TEST_P(PowMinusThreeHalvesTable, GivesTheNearestDouble) {
    const PowerCase& C = GetParam();
    const double R = PowMinusThreeHalves(C.X);
    if (std::isnan(C.Expected)) {
        EXPECT_TRUE(std::isnan(R)) << std::hexfloat << R;
    } else {
        EXPECT_EQ(R, C.Expected) << std::hexfloat << R << " for " << C.X;
    }
    if (C.X > 0 && !std::isinf(C.X)) {
        EXPECT_TRUE(IsNearest(C.X, C.Expected));
    }
}

// The expected values were worked out with exact rational arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowMinusThreeHalvesTable,
    testing::Values(
        PowerCase{"One", 1, 1}, PowerCase{"Four", 4, 0.125}, PowerCase{"Quarter", 0.25, 8},
        PowerCase{"TwoToMinus20", 0x1p-20, 0x1p30}, PowerCase{"TwoTo60", 0x1p60, 0x1p-90},
        PowerCase{"Two", 2, 0x1.6a09e667f3bcdp-2}, PowerCase{"Three", 3, 0x1.8a2345cc04426p-3},
        PowerCase{"Half", 0.5, 0x1.6a09e667f3bcdp+1},
        PowerCase{"TwoTo61", 0x1p61, 0x1.6a09e667f3bcdp-92},
        // Half a pixel off the centre's column, 239 rows away.
        PowerCase{"HalfPixelAt239", 0.25 + 239.0 * 239, 0x1.3a9a737514da0p-24},
        // Just below a power of four the value lies just above a midpoint: 1 - 2^-52 gives
        // 1 + 1.5 2^-52 + 7.5 2^-106.
        PowerCase{"BelowOne", 1 - 0x1p-52, 0x1.0000000000002p+0},
        PowerCase{"BelowFour", 4 - 0x1p-50, 0x1.0000000000002p-3},
        PowerCase{"BelowTwoTo62", 0x1.ffffffffffffap+61, 0x1.0000000000005p-93},
        // Values glibc 2.36's pow rounds the wrong way, the third only on a CPU with FMA.
        PowerCase{"Glibc1", 6921059.7664387403, 0x1.e317db3562280p-35},
        PowerCase{"Glibc2", 706399.05746208481, 0x1.cefb8b9c35995p-30},
        PowerCase{"Glibc3", 1388.6947017497114, 0x1.4432929df76acp-16},
        PowerCase{"Glibc4", 27.458732798247958, 0x1.c77829dc81359p-8},
        // Subnormal: rounding to 53 bits first lands on a midpoint of the subnormals' grid,
        // (2^51 + 4.5) 2^-1074, and ties to even would give 2^51 + 4.
        PowerCase{"SubnormalAfterATie", 0x1.ffffffffffff4p+681, 0x0.8000000000005p-1022},
        PowerCase{"SmallestSubnormal", 0x1p716, 0x0.0000000000001p-1022},
        PowerCase{"LastBeforeZero", 0x1.965fea53d6e3cp+716, 0x0.0000000000001p-1022},
        PowerCase{"FirstZero", 0x1.965fea53d6e3dp+716, 0}, PowerCase{"Largest", Max, 0},
        PowerCase{"ResultTwoTo1023", 0x1p-682, 0x1p1023},
        PowerCase{"FirstFinite", 0x1.428a2f98d728cp-683, 0x1.ffffffffffffdp+1023},
        PowerCase{"LastInfinite", 0x1.428a2f98d728bp-683, Inf},
        PowerCase{"SmallestNormal", std::numeric_limits<double>::min(), Inf},
        PowerCase{"SmallestSubnormalX", 0x0.0000000000001p-1022, Inf}, PowerCase{"Zero", 0.0, Inf},
        PowerCase{"MinusZero", -0.0, Inf}, PowerCase{"Infinity", Inf, 0},
        PowerCase{"Negative", -1, NaN}, PowerCase{"MinusInfinity", -Inf, NaN},
        PowerCase{"NaN", NaN, NaN}),
    [](const testing::TestParamInfo<PowerCase>& Info) { return Info.param.Name; });

/// The generator's raw numbers, which the standard fixes for every library; the conversions to
/// doubles below are the test's own for the same reason.
using TEngine = std::mt19937_64;

/// 2^E0 to 2^E1, the same number of values in every binade, any 52 fraction bits.
double LogUniform(TEngine& Engine, int E0, int E1) {
    const int E = E0 + static_cast<int>(Engine() % static_cast<std::uint64_t>(E1 - E0));
    const double Fraction = static_cast<double>(Engine() >> 12) * 0x1p-52;
    return std::ldexp(1 + Fraction, E);
}

/// A uniform double in [0, 1).
double Unit(TEngine& Engine) {
    return static_cast<double>(Engine() >> 11) * 0x1p-53;
}

/// Checks Count values drawn by Draw; stops at the tenth wrong one.
template <typename TDraw> void CheckMany(std::uint64_t Seed, int Count, TDraw Draw) {
    TEngine Engine(Seed);
    int Wrong = 0;
    for (int I = 0; I < Count && Wrong < 10; ++I) {
        const double X = Draw(Engine);
        const double R = PowMinusThreeHalves(X);
        if (!IsNearest(X, R)) {
            ++Wrong;
            ADD_FAILURE() << std::hexfloat << "x = " << X << " gives " << R;
        }
    }
}

// r² of the inverse-square field: from a fraction of a pixel to screens 2^31 pixels wide.
TEST(PowMinusThreeHalves, IsNearestOverTheFieldsRange) {
    CheckMany(1, 2000000, [](TEngine& E) { return LogUniform(E, -40, 64); });
}

// r² = dx² + dy² as the field sees it: positions anywhere on screens of any size, off the
// centre's row and column.
TEST(PowMinusThreeHalves, IsNearestAtPositionsOnScreen) {
    CheckMany(2, 2000000, [](TEngine& E) {
        for (;;) {
            const std::int32_t W = 1 + static_cast<std::int32_t>(E() % 7680);
            const std::int32_t H = 1 + static_cast<std::int32_t>(E() % 4320);
            // Whole, half and arbitrary positions.
            const auto Position = [&E](std::int32_t Size) {
                const double P = Unit(E) * Size;
                switch (E() % 3) {
                case 0:
                    return std::floor(P);
                case 1:
                    return std::floor(P) + 0.5;
                default:
                    return P;
                }
            };
            const double Dx = Position(W) - W / 2;
            const double Dy = Position(H) - H / 2;
            if (Dx != 0 && Dy != 0)
                return Dx * Dx + Dy * Dy;
        }
    });
}

// Every positive finite double equally likely by its bits: subnormal x, and results that
// overflow or are subnormal.
TEST(PowMinusThreeHalves, IsNearestOverEveryBinade) {
    CheckMany(3, 1000000, [](TEngine& E) {
        for (;;) {
            const double X = std::bit_cast<double>(E() >> 1);
            if (X != 0 && std::isfinite(X))
                return X;
        }
    });
}

// Just below every power of four, 4^k (1 - j 2^-53), the value is 2^-3k (1 + 1.5 j 2^-53 +
// 1.875 j² 2^-106 + ...): for even j it lies barely above a midpoint or a double, for the
// smallest j closer than the double-double sum's error bound, so that the exact comparison
// decides. Where the subnormals begin, rounding twice goes wrong here too.
TEST(PowMinusThreeHalves, IsNearestJustBelowPowersOfFour) {
    int Wrong = 0;
    for (int K = -537; K <= 512 && Wrong < 10; ++K)
        for (int J = 1; J <= 64; ++J) {
            const double X = std::ldexp(1 - J * 0x1p-53, 2 * K);
            if (X == 0 || std::isinf(X))
                continue;
            const double R = PowMinusThreeHalves(X);
            if (!IsNearest(X, R)) {
                ++Wrong;
                ADD_FAILURE() << std::hexfloat << "x = " << X << " gives " << R;
            }
        }
}

} // namespace
