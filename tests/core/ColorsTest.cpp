/*
 * Checks the colour cycle driven by a frame counter and the packing of float channels into a
 * colour. A table of frames is run through one parameterised test, which compares channel by
 * channel; separate tests cover counter wrap-around, the length of a turn, byte order and
 * rounding.
 */
#include "Colors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

struct Rgb {
    int R, G, B;
};

Rgb Channels(TColor C) {
    return {RedOf(C), GreenOf(C), BlueOf(C)};
}

struct CycleCase {
    std::string Name;
    std::int32_t N; // the frame number after the increment
    Rgb Expected;
};

// GoogleTest finds this through the argument's namespace and uses it to describe a failing case,
// so it must stay beside CycleCase.
void PrintTo(const CycleCase& C, std::ostream* Os) {
    *Os << C.Name << " (n = " << C.N << ")";
}

class NextColorTest : public testing::TestWithParam<CycleCase> {};

// Frame 30 is halfway through a 60-frame segment: 0.05 + 0.45 * 30 / 60 = 0.275, times 255 is
// 70.1, hence the 70 in the table. The largest frame leaves 127 after whole turns of 360, 7 frames
// into the green-to-cyan segment, hence 26.
TEST_P(NextColorTest, GivesTheColourOfFrameN) {
    const CycleCase& C = GetParam();
    // NextColor increments before it picks the colour, so the counter starts one below the frame
    // wanted.
    std::int32_t Frame = C.N - 1;
    const Rgb Got = Channels(NextColor(Frame));
    EXPECT_EQ(Frame, C.N);
    EXPECT_EQ(Got.R, C.Expected.R);
    EXPECT_EQ(Got.G, C.Expected.G);
    EXPECT_EQ(Got.B, C.Expected.B);
}

// Each segment starts at 13 (0.05) or 128 (0.5) on its moving channel and ends one frame short
// of the other end: 126 rising, 15 falling.
INSTANTIATE_TEST_SUITE_P(
    Cycle, NextColorTest,
    testing::Values(
        CycleCase{"FirstDraw", 1, {128, 15, 13}}, CycleCase{"RedToYellowMiddle", 30, {128, 70, 13}},
        CycleCase{"RedToYellowLast", 59, {128, 126, 13}},
        CycleCase{"YellowStart", 60, {128, 128, 13}},
        CycleCase{"YellowToGreenMiddle", 90, {70, 128, 13}},
        CycleCase{"YellowToGreenLast", 119, {15, 128, 13}},
        CycleCase{"GreenStart", 120, {13, 128, 13}},
        CycleCase{"GreenToCyanLast", 179, {13, 128, 126}},
        CycleCase{"CyanStart", 180, {13, 128, 128}},
        CycleCase{"CyanToBlueLast", 239, {13, 15, 128}}, CycleCase{"BlueStart", 240, {13, 13, 128}},
        CycleCase{"BlueToMagentaLast", 299, {126, 13, 128}},
        CycleCase{"MagentaStart", 300, {128, 13, 128}},
        CycleCase{"MagentaToRedLast", 359, {128, 13, 15}},
        CycleCase{"SecondTurn", 360, {128, 13, 13}},
        CycleCase{"SecondTurnFirstDraw", 361, {128, 15, 13}},
        CycleCase{"LargestFrame", 2147483647, {13, 128, 26}},
        // Negative counters: the segment keeps the dividend's sign, and only a
        // remainder of 0 finds a row.
        CycleCase{"NegativeWholeTurn", -360, {128, 13, 13}},
        CycleCase{"NegativeTwoTurns", -720, {128, 13, 13}},
        CycleCase{"MinusOneIsRed", -1, {255, 0, 0}}, CycleCase{"MinusSixtyIsRed", -60, {255, 0, 0}},
        CycleCase{"MinusThreeHundredIsRed", -300, {255, 0, 0}},
        CycleCase{"JustBeforeNegativeTurnIsRed", -361, {255, 0, 0}}),
    [](const testing::TestParamInfo<CycleCase>& Info) { return Info.param.Name; });

// The smallest 32-bit value leaves a remainder of -128 by 360, which is not 0, so it gets the red
// of the other negative frames.
TEST(NextColor, WrapsFromTheLargestFrameToPureRed) {
    std::int32_t Frame = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(NextColor(Frame), RGBColor(255, 0, 0));
    EXPECT_EQ(Frame, std::numeric_limits<std::int32_t>::min());
}

TEST(NextColor, AdvancesByOneAndTakesAWholeTurnIn360Frames) {
    std::int32_t Frame = 0;
    std::int32_t Shifted = 360;
    for (int I = 1; I <= 720; ++I) {
        const TColor C = NextColor(Frame);
        ASSERT_EQ(Frame, I);
        // This call advances Shifted as well, keeping it exactly 360 ahead of Frame. ASSERT stops
        // at the first mismatch instead of reporting every later frame.
        ASSERT_EQ(C, NextColor(Shifted)) << "frame " << I;
    }
}

TEST(ColorFromFloats, PutsRedInTheLowByte) {
    // 0.5 becomes 128 (0x80) in the low byte and 0.05 becomes 13 (0x0D) in the next; blue takes
    // the third.
    EXPECT_EQ(ColorFromFloats(0.5, 0.05, 0), TColor{0x000D80});
    EXPECT_EQ(ColorFromFloats(0, 0, 1), TColor{0xFF0000});
    std::int32_t Frame = 0;
    EXPECT_EQ(NextColor(Frame), TColor{0x0D0F80});
}

TEST(ColorFromFloats, RoundsTiesToEvenAndKeepsTheLowEightBits) {
    struct Case {
        double In;
        int Out;
    };
    // Inputs written over 255 undo the scaling, so the numerator is the value that gets rounded.
    const Case Cases[] = {
        {0.5, 128},        // 127.5
        {2.5 / 255, 2},    // ties down to even
        {3.5 / 255, 4},    // ties up to even
        {0.05, 13},        // 12.75
        {1.0, 255},        //
        {256.0 / 255, 0},  // 256 wraps to 0: no clamping
        {300.0 / 255, 44}, // 300 - 256
        {-1.0 / 255, 255}, // -1 is 0xFF in its low byte
        {0.0, 0},          //
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.In);
        // The value visits each channel in turn with the others at 0, so all three must round and
        // wrap alike.
        EXPECT_EQ(Channels(ColorFromFloats(C.In, 0, 0)).R, C.Out);
        EXPECT_EQ(Channels(ColorFromFloats(0, C.In, 0)).G, C.Out);
        EXPECT_EQ(Channels(ColorFromFloats(0, 0, C.In)).B, C.Out);
    }
}

} // namespace
