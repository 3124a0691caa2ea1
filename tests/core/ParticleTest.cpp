/*
 * Checks how one tick advances a particle, how the walls treat it and how its starting state is
 * drawn. A tick adds the field's force and the arrow keys' force, divides by the mass, updates the
 * velocity and then the position, and returns what to erase and draw. It bounces the particle off
 * the walls last, so the drawn point may lie beyond the edge. Most expected numbers follow from a
 * time step of 20 and from y growing downward. The starting state is compared with a twin
 * generator of the same seed, because the order of draws decides what a seed gives.
 */
#include "Particle.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr TScreenSize Screen{640, 480}; // centre (320, 240)

/// The dialog's defaults with the given kind; the arrow keys act, no trace, white.
TSettings MakeSettings(std::uint8_t Kind, std::int32_t Mass = 10000) {
    // With mass 100 a unit of force changes the velocity by 20 / 100 = 0.2 per tick, with the
    // default 10000 by 0.002. Tests that want round numbers pass 100.
    TSettings S;
    S.PotKind = Kind;
    S.ArrowForces = true;
    S.LeaveTrace = false;
    S.Colored = false;
    S.Radius = 4;
    S.Mass = Mass;
    return S;
}

// The other members keep their initial values. Tests of the first tick rely on the field force
// starting at zero.
TParticle At(TVector Position, TVector Velocity) {
    TParticle P;
    P.FPosition = Position;
    P.FVelocity = Velocity;
    return P;
}

TEST(Tick, MovesWithTheVelocityItHasJustUpdated) {
    TParticle P = At({100, 100}, {0, 0});
    TRandom Rng(1);
    // The numbers run through the whole chain: force 1 over mass 100 is an acceleration of 0.01,
    // times 20 a velocity of 0.2, times 20 again a step of 4 pixels, from 100 to 104.
    const TTickPaint Paint = Tick(P, MakeSettings(pkLinear, 100), Screen, {}, Rng);
    EXPECT_EQ(P.FFieldForce, (TVector{0, 1}));
    EXPECT_EQ(P.FForce, (TVector{0, 1}));
    EXPECT_EQ(P.FAcceleration, (TVector{0, 0.01}));
    EXPECT_EQ(P.FVelocity, (TVector{0, 0.2}));
    // With the old velocity the particle would not have moved at all.
    EXPECT_EQ(P.FPosition, (TVector{100, 104}));
    EXPECT_EQ(Paint.DrawPoint, (TPoint{100, 104}));
}

TEST(Tick, ErasesAtTheOldRoundedPositionOnlyWithoutTrace) {
    for (bool Trace : {false, true}) {
        SCOPED_TRACE(Trace ? "trace" : "no trace");
        TSettings S = MakeSettings(pkNone);
        S.LeaveTrace = Trace;
        TParticle P = At({10.5, 11.5}, {0.05, -0.025});
        TRandom Rng(1);
        const TTickPaint Paint = Tick(P, S, Screen, {}, Rng);
        EXPECT_EQ(Paint.Erase, !Trace);
        if (!Trace) {
            // The point comes from the position before the move. Both coordinates are ties and go
            // to the even neighbour: 10.5 to 10 and 11.5 to 12.
            EXPECT_EQ(Paint.ErasePoint, (TPoint{10, 12}));
        }
        // (11.5, 11.0): the x tie rounds to the even 12.
        EXPECT_EQ(P.FPosition, (TVector{11.5, 11}));
        EXPECT_EQ(Paint.DrawPoint, (TPoint{12, 11}));
    }
}

TEST(Tick, DrawsWhiteAndLeavesTheFrameAloneUnlessColoured) {
    TParticle P = At({100, 100}, {0.01, 0});
    // A frame other than zero shows both a reset and an increment.
    P.FFrame = 5;
    TRandom Rng(1);
    for (int I = 0; I < 3; ++I) {
        EXPECT_EQ(Tick(P, MakeSettings(pkNone), Screen, {}, Rng).DrawColor, clWhite);
        EXPECT_EQ(P.FFrame, 5);
    }
}

TEST(Tick, ColouredDrawsTakeTheNextColourOncePerTick) {
    TSettings S = MakeSettings(pkNone);
    S.Colored = true;
    TParticle P = At({100, 100}, {0.01, 0});
    TRandom Rng(1);
    // The particle starts at frame 0, and this first tick leaves it at 1.
    EXPECT_EQ(Tick(P, S, Screen, {}, Rng).DrawColor, RGBColor(128, 15, 13));
    EXPECT_EQ(P.FFrame, 1);
    // The speed of 0.01 moves the particle 0.2 pixels per tick, about 18 in 90 ticks, so it meets
    // no wall on the way.
    for (std::int32_t Frame = 2; Frame <= 90; ++Frame)
        Tick(P, S, Screen, {}, Rng);
    EXPECT_EQ(P.FFrame, 90);
    // Puts the counter back by one so that the next tick repeats the ninetieth, whose colour the
    // loop threw away.
    P.FFrame = 89;
    EXPECT_EQ(Tick(P, S, Screen, {}, Rng).DrawColor, RGBColor(70, 128, 13));
}

// Force is what the keys alone should give: 2 per key, with Up negative because y grows downward.
struct KeyCase {
    std::string Name;
    TArrowKeys Keys;
    TVector Force;
};

void PrintTo(const KeyCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class ArrowKeysTest : public testing::TestWithParam<KeyCase> {};

TEST_P(ArrowKeysTest, PushTwoPerKeyAndOppositesCancel) {
    const KeyCase& C = GetParam();
    TParticle P = At({100, 100}, {0, 0});
    TRandom Rng(1);
    Tick(P, MakeSettings(pkNone, 100), Screen, C.Keys, Rng);
    // With pkNone the field adds nothing, so the total force must equal the force of the keys.
    EXPECT_EQ(P.FKeyForce, C.Force);
    EXPECT_EQ(P.FForce, C.Force);
    EXPECT_EQ(P.FUp, C.Keys.Up ? 1 : 0);
    EXPECT_EQ(P.FDown, C.Keys.Down ? 1 : 0);
    EXPECT_EQ(P.FLeft, C.Keys.Left ? 1 : 0);
    EXPECT_EQ(P.FRight, C.Keys.Right ? 1 : 0);
    // Mass 100: each unit of force adds 0.2 to the velocity.
    EXPECT_EQ(P.FVelocity, ScaleVector(C.Force, 0.2));
}

TEST_P(ArrowKeysTest, ArePolledButPushNothingWhenArrowForcesIsOff) {
    const KeyCase& C = GetParam();
    TSettings S = MakeSettings(pkNone, 100);
    S.ArrowForces = false;
    TParticle P = At({100, 100}, {0.01, -0.02});
    TRandom Rng(1);
    Tick(P, S, Screen, C.Keys, Rng);
    // The key states are recorded even though they exert no force, so the setting may gate the
    // force but not the polling.
    EXPECT_EQ(P.FUp, C.Keys.Up ? 1 : 0);
    EXPECT_EQ(P.FDown, C.Keys.Down ? 1 : 0);
    EXPECT_EQ(P.FLeft, C.Keys.Left ? 1 : 0);
    EXPECT_EQ(P.FRight, C.Keys.Right ? 1 : 0);
    EXPECT_EQ(P.FKeyForce, (TVector{0, 0}));
    // No field and no key force are left, so the velocity must come through the tick unchanged, to
    // the last bit.
    EXPECT_EQ(P.FVelocity, (TVector{0.01, -0.02}));
}

// Designated initialisers have to follow the order in which the members are declared, so new rows
// must name the keys in the order Up, Down, Left, Right.
INSTANTIATE_TEST_SUITE_P(
    Combinations, ArrowKeysTest,
    testing::Values(KeyCase{"None", {}, {0, 0}}, KeyCase{"Up", {.Up = true}, {0, -2}},
                    KeyCase{"Down", {.Down = true}, {0, 2}},
                    KeyCase{"Left", {.Left = true}, {-2, 0}},
                    KeyCase{"Right", {.Right = true}, {2, 0}},
                    KeyCase{"UpDown", {.Up = true, .Down = true}, {0, 0}},
                    KeyCase{"LeftRight", {.Left = true, .Right = true}, {0, 0}},
                    KeyCase{"UpRight", {.Up = true, .Right = true}, {2, -2}},
                    KeyCase{"DownLeft", {.Down = true, .Left = true}, {-2, 2}},
                    KeyCase{"All", {true, true, true, true}, {0, 0}}),
    [](const testing::TestParamInfo<KeyCase>& Info) { return Info.param.Name; });

TEST(Tick, GravityWithTheDefaultMassAddsTwoThousandthsPerTick) {
    TParticle P = At({100, 10}, {0, 0});
    TRandom Rng(1);
    for (int I = 1; I <= 10; ++I) {
        const double Before = P.FVelocity.Y;
        Tick(P, MakeSettings(pkLinear), Screen, {}, Rng);
        // The gain is 1 / 10000 * 20 = 0.002. It needs a tolerance because the velocity is a
        // running sum, and subtracting two of its rounded values does not give back the exact
        // step.
        EXPECT_NEAR(P.FVelocity.Y - Before, 0.002, 1e-15) << "tick " << I;
        EXPECT_EQ(P.FVelocity.X, 0);
    }
}

TEST(Tick, UpWithTheSmallestMassAddsFourTenthsUpward) {
    TParticle P = At({100, 400}, {0, 0});
    TRandom Rng(1);
    Tick(P, MakeSettings(pkNone, 100), Screen, {.Up = true}, Rng);
    // One key gives 2 / 100 * 20 = 0.4, upward and so negative. The second tick holds both keys,
    // which cancel, and the velocity stays.
    EXPECT_EQ(P.FVelocity, (TVector{0, -0.4}));
    Tick(P, MakeSettings(pkNone, 100), Screen, {.Up = true, .Down = true}, Rng);
    EXPECT_EQ(P.FVelocity, (TVector{0, -0.4}));
}

TEST(Tick, KeysAndFieldAddUp) {
    // Gravity plus Up: 1 - 2 = -1 per unit of mass.
    TParticle P = At({100, 400}, {0, 0});
    TRandom Rng(1);
    Tick(P, MakeSettings(pkLinear, 100), Screen, {.Up = true, .Right = true}, Rng);
    EXPECT_EQ(P.FForce, (TVector{2, -1}));
    EXPECT_EQ(P.FVelocity, (TVector{0.4, -0.2}));
}

TEST(Tick, SourceOnTheCentreColumnStartsWithNoForce) {
    // Level with the centre the force of the previous tick stays: on the first tick, none.
    TParticle P = At({320, 100}, {0, 0});
    TRandom Rng(1);
    // The same particle goes through both kinds. That works because the first tick leaves its
    // force at zero and its position on the column.
    for (std::uint8_t Kind : {pkAttractive, pkRepulsive}) {
        Tick(P, MakeSettings(Kind, 100), Screen, {}, Rng);
        EXPECT_EQ(P.FFieldForce, (TVector{0, 0}));
        EXPECT_EQ(P.FPosition, (TVector{320, 100}));
    }
}

TEST(Tick, SourceKeepsTheLastForceWhenCrossingTheCentreRow) {
    TParticle P = At({400, 239.5}, {0, 0.025});
    TRandom Rng(1);
    const TSettings S = MakeSettings(pkAttractive);
    // The particle starts 80 pixels right of the centre and half a pixel above it, so it is pulled
    // left and slightly down. Its speed of 0.025 carries it just over half a pixel, to the far
    // side of the row.
    Tick(P, S, Screen, {}, Rng);
    const TVector Pulled = P.FFieldForce;
    // Both components must be non-zero first; otherwise the comparison at the end would also pass
    // for a force that had been cleared.
    ASSERT_LT(Pulled.X, 0);
    ASSERT_GT(Pulled.Y, 0);
    // Now exactly level with the centre row, as a particle can be between two ticks.
    P.FPosition.Y = 240;
    Tick(P, S, Screen, {}, Rng);
    EXPECT_EQ(P.FFieldForce, Pulled);
}

TEST(Tick, DrawsBeyondTheEdgeAndBouncesAfterwards) {
    TParticle P = At({100, 479}, {0, 0.1});
    TRandom Rng(1);
    const TSettings S = MakeSettings(pkNone);
    const TTickPaint First = Tick(P, S, Screen, {}, Rng);
    // The velocity 0.1 moves it 2 pixels, from 479 to 481, past the height of 480. The paint holds
    // this point, while the particle itself has already been put back to 479 with its speed
    // reversed and damped.
    EXPECT_EQ(First.DrawPoint, (TPoint{100, 481}));
    EXPECT_EQ(P.FPosition, (TVector{100, 479}));
    EXPECT_EQ(P.FVelocity, (TVector{0, -0.1 * 0.9}));
    // The next tick erases at the corrected position, never drawn itself.
    const TTickPaint Second = Tick(P, S, Screen, {}, Rng);
    EXPECT_TRUE(Second.Erase);
    EXPECT_EQ(Second.ErasePoint, (TPoint{100, 479}));
    // The damped speed is -0.09, a step of -1.8: 479 becomes 477.2, which rounds to 477.
    EXPECT_EQ(Second.DrawPoint, (TPoint{100, 477}));
}

TEST(Tick, ZeroMassFailsBeforeAnythingMoves) {
    for (std::uint8_t Kind : {pkNone, pkLinear, pkAttractive, pkChaos}) {
        // The cast makes the kind print as a number; a std::uint8_t would print as a character.
        SCOPED_TRACE(testing::Message() << "kind " << int(Kind));
        TParticle P = At({100.25, 200.75}, {0.01, -0.02});
        TRandom Rng(1);
        // The second attempt reuses the particle, so a failed tick must leave it fit to be tried
        // again with the same outcome.
        for (int Attempt = 0; Attempt < 2; ++Attempt) {
            try {
                Tick(P, MakeSettings(Kind, 0), Screen, {.Up = true}, Rng);
                ADD_FAILURE() << "no SimulationError";
            } catch (const SimulationError& E) {
                EXPECT_STREQ(E.what(), "Floating point division by zero");
            }
            EXPECT_EQ(P.FPosition, (TVector{100.25, 200.75}));
            EXPECT_EQ(P.FVelocity, (TVector{0.01, -0.02}));
            // With pkNone and Up held the force is (0, -2). A plain division by the zero mass
            // would store 0 / 0, a NaN, in the x component, so the mass has to be tested before
            // the result is kept.
            EXPECT_FALSE(std::isnan(P.FAcceleration.X) || std::isnan(P.FAcceleration.Y));
            EXPECT_EQ(P.FFrame, 0);
        }
    }
}

// Serves both wall fixtures: the state before, then the state expected after the walls have acted.
struct WallCase {
    std::string Name;
    TVector Position;
    TVector Velocity;
    TVector NewPosition;
    TVector NewVelocity;
};

void PrintTo(const WallCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class WallsTest : public testing::TestWithParam<WallCase> {};

// Crossing a wall puts the particle one pixel inside it, reverses the velocity across that wall
// and multiplies both components by 0.9: (3, 4) below the bottom becomes (2.7, -3.6). In a corner
// both walls act, so the factor is 0.81 and 3 becomes 2.43.
TEST_P(WallsTest, ReflectAndDamp) {
    const WallCase& C = GetParam();
    TParticle P = At(C.Position, C.Velocity);
    BounceOffWalls(P, Screen);
    EXPECT_EQ(P.FPosition, C.NewPosition);
    // The position is set to whole numbers and compared exactly. The velocity is a product with
    // 0.9, which may differ from the decimal literal in its last bits, so a few units in the last
    // place are allowed.
    EXPECT_DOUBLE_EQ(P.FVelocity.X, C.NewVelocity.X);
    EXPECT_DOUBLE_EQ(P.FVelocity.Y, C.NewVelocity.Y);
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Thresholds, WallsTest,
    testing::Values(
        WallCase{"Inside", {320, 240}, {3, 4}, {320, 240}, {3, 4}},
        WallCase{"OnBottomEdgeStays", {320, 480}, {3, 4}, {320, 480}, {3, 4}},
        WallCase{"JustBelowBottom", {320, 480.001}, {3, 4}, {320, 479}, {2.7, -3.6}},
        WallCase{"OnTopEdgeStays", {320, 0}, {3, -4}, {320, 0}, {3, -4}},
        WallCase{"JustAboveTop", {320, -0.001}, {3, -4}, {320, 1}, {2.7, 3.6}},
        WallCase{"OnRightEdgeStays", {640, 240}, {3, 4}, {640, 240}, {3, 4}},
        WallCase{"JustRightOfRight", {640.001, 240}, {3, 4}, {639, 240}, {-2.7, 3.6}},
        WallCase{"OnLeftEdgeStays", {0, 240}, {-3, 4}, {0, 240}, {-3, 4}},
        WallCase{"JustLeftOfLeft", {-0.001, 240}, {-3, 4}, {1, 240}, {2.7, 3.6}},
        WallCase{"TopRightCornerDampsTwice", {700, -5}, {3, -4}, {639, 1}, {-2.43, 3.24}},
        WallCase{"BottomLeftCornerDampsTwice", {-5, 500}, {-3, 4}, {1, 479}, {2.43, -3.24}},
        // The walls are tested as "not inside", so a NaN coordinate counts as beyond.
        WallCase{"NaNHeightGoesToTop", {320, NaN}, {3, 4}, {320, 1}, {2.7, -3.6}},
        WallCase{"NaNWidthGoesToLeft", {NaN, 240}, {3, 4}, {1, 240}, {-2.7, 3.6}},
        WallCase{"FarBeyondBottom", {320, 1e300}, {0, 1e3}, {320, 479}, {0, -900}}),
    [](const testing::TestParamInfo<WallCase>& Info) { return Info.param.Name; });

class KeepInsideTest : public testing::TestWithParam<WallCase> {};

// Positions end up as they do after a bounce, but a wall turns and damps the velocity only if it
// points out through that wall. Beyond the right and bottom walls with (3, -4), only the right one
// acts: x is reversed, both components are damped once, and y keeps its sign, giving (-2.7, -3.6).
TEST_P(KeepInsideTest, PutsItWhereABounceWouldAndTurnsOnlyAnOutwardVelocity) {
    const WallCase& C = GetParam();
    TParticle P = At(C.Position, C.Velocity);
    KeepInsideWalls(P, Screen);
    EXPECT_EQ(P.FPosition, C.NewPosition);
    EXPECT_DOUBLE_EQ(P.FVelocity.X, C.NewVelocity.X);
    EXPECT_DOUBLE_EQ(P.FVelocity.Y, C.NewVelocity.Y);
}

// Screen is 640x480: as if it had just shrunk to that size under the particle.
INSTANTIATE_TEST_SUITE_P(
    ShrunkScreen, KeepInsideTest,
    testing::Values(
        WallCase{"InsideUntouched", {320, 240}, {3, 4}, {320, 240}, {3, 4}},
        WallCase{"OnTheWallsUntouched", {640, 480}, {3, 4}, {640, 480}, {3, 4}},
        WallCase{"BeyondRightMovingOut", {1500, 240}, {3, 4}, {639, 240}, {-2.7, 3.6}},
        WallCase{"BeyondRightMovingBack", {1500, 240}, {-3, 4}, {639, 240}, {-3, 4}},
        WallCase{"BeyondBottomMovingOut", {320, 900}, {3, 4}, {320, 479}, {2.7, -3.6}},
        WallCase{"BeyondBottomMovingBack", {320, 900}, {3, -4}, {320, 479}, {3, -4}},
        WallCase{"BeyondBottomAtRest", {320, 900}, {0, 0}, {320, 479}, {0, 0}},
        WallCase{"BeyondLeftMovingOut", {-30, 240}, {-3, 4}, {1, 240}, {2.7, 3.6}},
        WallCase{"BeyondTopMovingBack", {320, -30}, {3, 4}, {320, 1}, {3, 4}},
        WallCase{"BeyondCornerMovingOut", {1000, 700}, {3, 4}, {639, 479}, {-2.43, -3.24}},
        WallCase{"BeyondCornerOneWayOut", {1000, 700}, {3, -4}, {639, 479}, {-2.7, -3.6}},
        WallCase{"NaNWidthGoesToLeft", {NaN, 240}, {3, 4}, {1, 240}, {3, 4}}),
    [](const testing::TestParamInfo<WallCase>& Info) { return Info.param.Name; });

TEST(InitialState, IsAWholePixelOnScreenWithASmallVelocity) {
    // The odd size and the single-pixel screen test the bounds; on 1x1 the only position allowed
    // is (0, 0).
    const TScreenSize Screens[] = {{1920, 1080}, {641, 479}, {1, 1}};
    for (const TScreenSize S : Screens) {
        for (std::uint64_t Seed = 0; Seed < 300; ++Seed) {
            SCOPED_TRACE(testing::Message() << S.W << "x" << S.H << " seed " << Seed);
            TSettings Settings;
            // InitialState changes the settings it is given: whatever mass was there is replaced
            // by 100. The odd value makes that visible.
            Settings.Mass = 12345;
            TRandom Rng(Seed);
            const TParticle P = InitialState(Settings, S, Rng);
            ASSERT_EQ(Settings.Mass, 100);
            ASSERT_EQ(P.FPosition.X, std::floor(P.FPosition.X));
            ASSERT_EQ(P.FPosition.Y, std::floor(P.FPosition.Y));
            ASSERT_GE(P.FPosition.X, 0);
            ASSERT_LT(P.FPosition.X, S.W);
            ASSERT_GE(P.FPosition.Y, 0);
            ASSERT_LT(P.FPosition.Y, S.H);
            for (double V : {P.FVelocity.X, P.FVelocity.Y}) {
                // Recovers the whole number from 0 to 59 behind the velocity. Dividing it by 1000
                // again must give the very same double, so 59 has to yield exactly the double 59 /
                // 1000.
                const double Thousandths = std::round(V * 1000);
                ASSERT_GE(Thousandths, 0);
                ASSERT_LE(Thousandths, 59);
                ASSERT_EQ(V, Thousandths / 1000);
            }
            ASSERT_EQ(P.FFrame, 0);
            ASSERT_EQ(P.FAcceleration, (TVector{0, 0}));
            ASSERT_EQ(P.FForce, (TVector{0, 0}));
            ASSERT_EQ(P.FKeyForce, (TVector{0, 0}));
            ASSERT_EQ(P.FFieldForce, (TVector{0, 0}));
        }
    }
}

TEST(InitialState, DrawsXThenYForPositionThenVelocity) {
    TSettings Settings;
    TRandom Rng(2024);
    // The twin makes the four draws that InitialState should make, with the same ranges. Drawing
    // in another order or with other ranges would change what a given seed starts with.
    TRandom Twin(2024);
    const TParticle P = InitialState(Settings, {1920, 1080}, Rng);
    const double X = Twin.Random(1920);
    const double Y = Twin.Random(1080);
    const double Vx = Twin.Random(60) / 1000.0;
    const double Vy = Twin.Random(60) / 1000.0;
    EXPECT_EQ(P.FPosition, (TVector{X, Y}));
    EXPECT_EQ(P.FVelocity, (TVector{Vx, Vy}));
}

TEST(InitialState, SameSeedGivesTheSameState) {
    // Each call gets its own settings because InitialState writes the mass into them.
    TSettings A;
    TSettings B;
    TRandom RngA(99);
    TRandom RngB(99);
    const TParticle Pa = InitialState(A, {1920, 1080}, RngA);
    const TParticle Pb = InitialState(B, {1920, 1080}, RngB);
    EXPECT_EQ(Pa.FPosition, Pb.FPosition);
    EXPECT_EQ(Pa.FVelocity, Pb.FVelocity);
}

TEST(InitialState, LeavesTheOtherSettingsAlone) {
    TSettings Settings;
    Settings.PotKind = pkCorners;
    Settings.Colored = true;
    Settings.LeaveTrace = true;
    Settings.Radius = 9;
    TRandom Rng(3);
    // The returned particle is dropped, as only the settings matter here. Mass is missing from the
    // checks below because this call does overwrite it.
    InitialState(Settings, {800, 600}, Rng);
    EXPECT_EQ(Settings.PotKind, pkCorners);
    EXPECT_TRUE(Settings.Colored);
    EXPECT_TRUE(Settings.LeaveTrace);
    EXPECT_EQ(Settings.Radius, 9);
}

} // namespace
