/*
 * Pins down the force that a field exerts, given its kind, the position, the screen size and the
 * force of the previous tick. A table of cases runs through one parameterised test, which compares
 * exactly unless a row sets a tolerance. Chaos has a test of its own: two generators start from
 * the same seed, one goes to FieldForce and its twin replays the expected draws. The same pairing
 * shows that the other kinds leave the generator alone. Further tests cover the core around the
 * truncated centre and the order of the list of kinds.
 */
#include "Fields.h"
#include "FieldCoverage.h"
#include "PotKindNames.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr TScreenSize FullHd{1920, 1080}; // centre (960, 540)
constexpr TScreenSize Odd{641, 479};      // centre (320, 239): the halves truncate

// Takes one number from a range so wide that two generators out of step would agree only by a rare
// chance. It advances the generator, so call it once on each of the two being compared.
std::uint64_t NextRawDraw(TRandom& Rng) {
    return static_cast<std::uint64_t>(Rng.Random(1 << 30));
}

TEST(OutsideCore, IsStrictlyBeyondTheCoreRadius) {
    struct Case {
        double X, Y;
        int Out;
    };
    // The core radius is 32 and its edge still counts as inside. The diagonal rows use whole
    // distances: (24, 18) is sqrt(576 + 324) = 30 away and inside, (24, 32) is sqrt(576 + 1024) =
    // 40 away and outside.
    const Case Cases[] = {
        {960 + 32, 540, 0},      {960 + 32.001, 540, 1},
        {960, 540 - 32, 0},      {960, 540 - 32.001, 1},
        {960, 540, 0},           {960 + 24, 540 + 18, 0},
        {960 + 24, 540 + 32, 1}, {0, 0, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "(" << C.X << ", " << C.Y << ")");
        EXPECT_EQ(OutsideCore(C.X, C.Y, FullHd), C.Out);
    }
}

TEST(OutsideCore, MeasuresFromTheTruncatedCentre) {
    // 641 div 2 = 320, so 352 is on the edge and 352.5 beyond it.
    EXPECT_EQ(OutsideCore(352, 239, Odd), 0);
    EXPECT_EQ(OutsideCore(352.5, 239, Odd), 1);
}

// One row of the force table. Previous is the force handed in from the tick before, which the rows
// level with the centre expect back unchanged.
struct FieldCase {
    std::string Name;
    std::uint8_t Kind;
    TScreenSize Screen;
    TVector Position;
    TVector Previous;
    TVector Expected;
    /// 0 demands the exact double; otherwise the largest allowed difference per component.
    double Tolerance = 0;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FieldCase.
void PrintTo(const FieldCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class FieldForceTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldForceTest, GivesTheFieldsForce) {
    const FieldCase& C = GetParam();
    // The seed has no bearing on these rows, since the table holds no chaos case.
    TRandom Rng(1);
    const TVector F = FieldForce(C.Kind, C.Position, C.Screen, C.Previous, Rng);
    // The exact branch fails on a difference in the last bit, which the two ExactToTheLastBit rows
    // depend on. It does accept -0.0 for 0.0, as the two compare equal.
    if (C.Tolerance == 0) {
        EXPECT_EQ(F.X, C.Expected.X);
        EXPECT_EQ(F.Y, C.Expected.Y);
    } else {
        EXPECT_NEAR(F.X, C.Expected.X, C.Tolerance);
        EXPECT_NEAR(F.Y, C.Expected.Y, C.Tolerance);
    }
}

// Both components are non-zero and unlike the computed forces in the table, so a row can tell a
// force that was kept from one that was reset to zero or worked out anew.
const TVector Stale{3.5, -7.25};

// The expected values follow simple formulas. Quadratic gives 16 (centre - x) / width: 16 * 960 /
// 1920 = 8 at the left edge. Corners gives the offset from the centre over the width: -540 / 1920
// = -0.28125. Attractive gives -200000 / r³ times the offset: at (24, 32) r is 40, the factor is
// -3.125 and the force (-75, -100). Repulsive has the opposite sign.
const FieldCase FieldCases[] = {
    FieldCase{"NoneIsZero", pkNone, FullHd, {100, 200}, Stale, {0, 0}},
    FieldCase{"LinearPointsDown", pkLinear, FullHd, {100, 200}, Stale, {0, 1}},
    FieldCase{"LinearIgnoresTheScreen", pkLinear, {3, 5}, {-50, 9e9}, Stale, {0, 1}},
    FieldCase{"QuadraticZeroOnTheCentreLine", pkQuadratic, FullHd, {960, 3}, Stale, {0, 0}},
    FieldCase{"QuadraticAtLeftEdgePushesRight", pkQuadratic, FullHd, {0, 3}, Stale, {8, 0}},
    FieldCase{"QuadraticAtRightEdgePushesLeft", pkQuadratic, FullHd, {1920, 3}, Stale, {-8, 0}},
    // The centre is 320, not 320.5, and the width stays 641.
    FieldCase{"QuadraticOddWidth", pkQuadratic, Odd, {0, 3}, Stale, {5120.0 / 641, 0}},
    FieldCase{"QuadraticOnTheTruncatedCentre", pkQuadratic, Odd, {320, 3}, Stale, {0, 0}},
    FieldCase{"CornersAtTopLeft", pkCorners, FullHd, {0, 0}, Stale, {-0.5, -0.28125}},
    FieldCase{"CornersAtBottomRight", pkCorners, FullHd, {1920, 1080}, Stale, {0.5, 0.28125}},
    FieldCase{"CornersZeroAtCentre", pkCorners, FullHd, {960, 540}, Stale, {0, 0}},
    // Both axes divide by the width: 239 / 641, not 239 / 479.
    FieldCase{
        "CornersHeightScalesByWidth", pkCorners, Odd, {320, 0}, Stale, {0, -239 * (1.0 / 641)}},
    FieldCase{
        "AttractiveInsideCoreIsZero", pkAttractive, FullHd, {960 + 24, 540 + 18}, Stale, {0, 0}},
    FieldCase{
        "RepulsiveInsideCoreIsZero", pkRepulsive, FullHd, {960 - 24, 540 - 18}, Stale, {0, 0}},
    FieldCase{"AttractiveAtDistance40",
              pkAttractive,
              FullHd,
              {960 + 24, 540 + 32},
              Stale,
              {-75, -100},
              1e-12},
    FieldCase{"RepulsiveAtDistance40",
              pkRepulsive,
              FullHd,
              {960 + 24, 540 + 32},
              Stale,
              {75, 100},
              1e-12},
    FieldCase{
        "RepulsiveUpperLeft", pkRepulsive, FullHd, {960 - 24, 540 - 32}, Stale, {-75, -100}, 1e-12},
    FieldCase{"AttractiveJustOffTheRow",
              pkAttractive,
              FullHd,
              {960 + 100, 540 + 0.5},
              Stale,
              {-19.99925, -0.09999625},
              1e-6},
    FieldCase{"AttractiveOnCentreColumnKeepsPrevious",
              pkAttractive,
              FullHd,
              {960, 540 + 300},
              Stale,
              Stale},
    FieldCase{
        "AttractiveOnCentreRowKeepsPrevious", pkAttractive, FullHd, {960 + 100, 540}, Stale, Stale},
    FieldCase{"RepulsiveOnCentreKeepsPrevious", pkRepulsive, FullHd, {960, 540}, Stale, Stale},
    // The level test comes before the core test.
    FieldCase{
        "AttractiveInCoreOnColumnKeepsPrevious", pkAttractive, FullHd, {960, 545}, Stale, Stale},
    FieldCase{"AttractiveOnCentreRowKeepsZero", pkAttractive, FullHd, {100, 540}, {0, 0}, {0, 0}},
    FieldCase{"AttractiveOddCentreColumnKeepsPrevious", pkAttractive, Odd, {320, 0}, Stale, Stale},
    // Half a pixel beside the truncated centre is not level with it: (-200000/r^3)*(dx, dy).
    FieldCase{"AttractiveOddHalfPixelIsComputed",
              pkAttractive,
              Odd,
              {320.5, 0},
              Stale,
              {-200000 * 0.5 / std::pow(0.25 + 239.0 * 239.0, 1.5),
               -200000 * -239.0 / std::pow(0.25 + 239.0 * 239.0, 1.5)},
              1e-12},
    // r² = 971219.25 and 1182196.25, where glibc 2.36's pow(r², -1.5) is a unit in the
    // last place off, and both components with it.
    FieldCase{"AttractiveExactToTheLastBit",
              pkAttractive,
              FullHd,
              {1887, 205.5},
              Stale,
              {-0x1.8cb390877d764p-3, 0x1.1e4ae8b7f153bp-4}},
    FieldCase{"RepulsiveExactToTheLastBit",
              pkRepulsive,
              FullHd,
              {16, 1079.5},
              Stale,
              {-0x1.2cd04d09e7398p-3, 0x1.57d523fcf2536p-4}},
    FieldCase{"FirstUnknownKindIsNone", pkFirstUnknown, FullHd, {100, 200}, Stale, {0, 0}},
    FieldCase{"Kind255IsNone", 255, FullHd, {100, 200}, Stale, {0, 0}}};

INSTANTIATE_TEST_SUITE_P(Kinds, FieldForceTest, testing::ValuesIn(FieldCases),
                         [](const testing::TestParamInfo<FieldCase>& Info) {
                             // The name becomes part of the test's name, so googletest needs it to
                             // be unique within the table and made of letters, digits or
                             // underscores.
                             return Info.param.Name;
                         });

TEST(FieldForceCases, CoverEveryField) {
    // Chaos's force is random: ChaosDrawsXThenYFromMinus10To9 below.
    EXPECT_TRUE(CoversEveryField(KindsOf(FieldCases, [](const FieldCase& C) { return C.Kind; }),
                                 {pkChaos}));
}

// The fields as the build read them from the header, for the tests' and the trace checks' lists
// of every field: in value order, and all of them.
TEST(PotKindNames, AreTheFieldsInValueOrder) {
    // This has to be an ASSERT: the loop indexes up to PotKindCount and would read past the end of
    // a shorter array.
    ASSERT_EQ(std::size(PotKindNames), std::size_t(PotKindCount));
    for (int Kind = 0; Kind < PotKindCount; ++Kind)
        EXPECT_EQ(PotKindNames[Kind].Kind, Kind) << PotKindNames[Kind].Name;
}

TEST(FieldForce, OnlyChaosDrawsFromTheGenerator) {
    // Every field but chaos, and two values that name none.
    std::vector<unsigned> Kinds;
    // The kinds are kept as unsigned because a std::uint8_t would be streamed into the trace as a
    // character, not as a number.
    for (unsigned Kind = 0; Kind < PotKindCount; ++Kind)
        if (Kind != pkChaos)
            Kinds.push_back(Kind);
    Kinds.insert(Kinds.end(), {pkFirstUnknown, 255});
    for (unsigned Kind : Kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << Kind);
        TRandom Rng(42);
        TRandom Untouched(42);
        // (100, 200) lies outside the core and off the centre's row and column, so the attractive
        // and repulsive fields really compute a force here instead of returning early.
        FieldForce(static_cast<std::uint8_t>(Kind), {100, 200}, FullHd, Stale, Rng);
        // Both generators began with seed 42. If FieldForce had drawn even once, Rng would be a
        // step ahead and the two numbers would differ.
        EXPECT_EQ(NextRawDraw(Rng), NextRawDraw(Untouched));
    }
}

TEST(FieldForce, ChaosDrawsXThenYFromMinus10To9) {
    TRandom Rng(7);
    TRandom Twin(7);
    bool SeenMin = false;
    bool SeenMax = false;
    // A call makes two draws, so 2000 calls give 4000 values out of 20 possible ones, plenty for
    // both -10 and 9 to turn up.
    for (int I = 0; I < 2000; ++I) {
        const TVector F = FieldForce(pkChaos, {100, 200}, FullHd, Stale, Rng);
        // Exactly two draws per call, X first, so the twin stays in step.
        const double X = Twin.Random(20) - 10;
        const double Y = Twin.Random(20) - 10;
        // Stops at the first mismatch, since a generator out of step would spoil the later calls
        // as well. The inner parentheses keep the macro from splitting the braces at their comma.
        ASSERT_EQ(F, (TVector{X, Y})) << "call " << I;
        ASSERT_EQ(F.X, std::floor(F.X));
        ASSERT_GE(F.X, -10);
        ASSERT_LE(F.X, 9);
        ASSERT_GE(F.Y, -10);
        ASSERT_LE(F.Y, 9);
        // A draw of 0 becomes -10 and a draw of 19 becomes 9. Seeing both ends shows that the
        // range is not narrower than the bounds checked above.
        SeenMin = SeenMin || F.X == -10 || F.Y == -10;
        SeenMax = SeenMax || F.X == 9 || F.Y == 9;
    }
    EXPECT_TRUE(SeenMin);
    EXPECT_TRUE(SeenMax);
    // A surplus draw shows up in the call after it, but the last call has none after it, so it is
    // checked here.
    EXPECT_EQ(NextRawDraw(Rng), NextRawDraw(Twin));
}

} // namespace
