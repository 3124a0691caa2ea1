/*
 * Compares literal inputs with exact results to pin down how a vector of doubles becomes an
 * integer point, including ties, NaN, infinities and values beyond 32 bits, and how vectors add
 * and scale.
 */
#include "Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr double Inf = std::numeric_limits<double>::infinity();
// Serves only as an input, since NaN equals nothing, itself included.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(RoundVector, RoundsHalfwayToEvenOnEachAxis) {
    struct Case {
        TVector In;
        TPoint Out;
    };
    // Ties on both sides of zero tell half-to-even from other rules: 2.5 gives 2, not 3, and -1.5
    // gives -2, where adding a half and flooring would give -1.
    const Case Cases[] = {
        {{2.5, 3.5}, {2, 4}},   {{-0.5, -1.5}, {0, -2}}, {{0.49, 0.51}, {0, 1}},
        {{-2.5, 4.5}, {-2, 4}}, {{1.5, -3.5}, {2, -4}},  {{-0.49, -0.51}, {0, -1}},
        {{7.0, -7.0}, {7, -7}}, {{0.0, -0.0}, {0, 0}},   {{1919.6, 1079.4}, {1920, 1079}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "(" << C.In.X << ", " << C.In.Y << ")");
        EXPECT_EQ(RoundVector(C.In), C.Out);
    }
}

TEST(RoundVector, NonFiniteAndHugeComponentsSaturate) {
    struct Case {
        double In;
        std::int32_t Out;
    };
    // Doubles hold these halves exactly, so the ties are real: -2147483647.5 goes to the even
    // -2147483648, which still fits.
    const Case Cases[] = {
        {NaN, 0},
        {-NaN, 0},
        {Inf, Int32Max},
        {-Inf, Int32Min},
        {1e300, Int32Max},
        {-1e300, Int32Min},
        {2147483647.0, Int32Max},
        {2147483647.4, Int32Max},
        // The tie goes to the even 2147483648, which is beyond the range.
        {2147483647.5, Int32Max},
        {2147483646.5, 2147483646},
        {2147483648.0, Int32Max},
        {-2147483648.0, Int32Min},
        {-2147483648.5, Int32Min},
        {-2147483647.5, Int32Min},
        {-2147483646.5, -2147483646},
        {-2147483649.0, Int32Min},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.In);
        EXPECT_EQ(RoundToInt32(C.In), C.Out);
        // Each axis on its own: a bad X must not spill into Y.
        EXPECT_EQ(RoundVector({C.In, 3.0}), (TPoint{C.Out, 3}));
        EXPECT_EQ(RoundVector({-3.0, C.In}), (TPoint{-3, C.Out}));
    }
}

// Finite matters here, because infinity times zero is NaN; -1e300 times zero is -0.0, which
// compares equal to 0.
TEST(VectorArithmetic, ScalingAFiniteVectorByZeroGivesZero) {
    EXPECT_EQ(ScaleVector({-1e300, 5.25}, 0), (TVector{0, 0}));
    EXPECT_EQ(AddVectors({1.5, -2}, {0.25, 4}), (TVector{1.75, 2}));
    EXPECT_EQ(ScaleVector({1.5, -2}, 20), (TVector{30, -40}));
}

} // namespace
