// What the X11 output sends once more after a large update: the areas the frames of the next
// moments show, once, and nothing after small updates alone.
#include "x11/Resend.h"

#include <QRegion>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TClock = TResend::TClock;

const TClock::time_point Start{};
const std::vector<QRect> None;

/// The region Rects cover.
QRegion Covered(const std::vector<QRect>& Rects) {
    QRegion Region;
    for (const QRect& Rect : Rects)
        Region += Rect;
    return Region;
}

struct TLargeCase {
    const char* Name;
    std::vector<QRect> Shown;
    std::vector<QRect> Blackened;
    bool Large;
};

void PrintTo(const TLargeCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ResendLarge : public ::testing::TestWithParam<TLargeCase> {};

// Which frames start a re-send: any black (Delete, the black part of an exposure), or a large
// area shown (an exposure of painted tiles, the first picture, a size change); never a tick's
// discs.
TEST_P(ResendLarge, StartsAReSendOnlyAfterALargeFrame) {
    const TLargeCase& Case = GetParam();
    TResend Resend;

    const auto Due = Resend.FrameEnded(Case.Shown, Case.Blackened, Start);
    ASSERT_EQ(Due.has_value(), Case.Large);
    if (Case.Large) {
        EXPECT_EQ(*Due, Start + TResend::FollowTime);
    }

    // The large frame itself is not sent again; the disc after it is.
    const QRect Disc(300, 200, 14, 14);
    Resend.FrameEnded({Disc}, None, Start + 16ms);
    EXPECT_EQ(Covered(Resend.Take()), Case.Large ? QRegion(Disc) : QRegion());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ResendLarge,
    ::testing::Values(
        TLargeCase{"Discs", {QRect(10, 10, 14, 14), QRect(12, 11, 14, 14)}, {}, false},
        TLargeCase{"NothingShown", {}, {}, false}, TLargeCase{"EmptyBlack", {}, {QRect()}, false},
        TLargeCase{"Delete", {}, {QRect(0, 0, 64, 64)}, true},
        TLargeCase{"JustBelowLarge", {QRect(0, 0, 127, 128)}, {}, false},
        TLargeCase{"LargeDisc", {QRect(0, 0, 128, 128)}, {}, true},
        TLargeCase{"ExposedTiles",
                   {QRect(0, 0, 64, 64), QRect(64, 0, 64, 64), QRect(0, 64, 64, 64),
                    QRect(64, 64, 64, 64)},
                   {},
                   true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// After Delete: exactly what the frames within the follow time showed, once; what came later
// is not sent again, and nothing is pending after the re-send.
TEST(Resend, SendsWhatFollowedALargeUpdateOnceMore) {
    TResend Resend;
    Resend.FrameEnded(None, {QRect(0, 0, 640, 480)}, Start);
    const QRect First(100, 100, 14, 14);
    const QRect Second(103, 101, 14, 14);
    const QRect Elsewhere(400, 300, 14, 14);
    Resend.FrameEnded({First}, None, Start + 16ms);
    Resend.FrameEnded({Second, Elsewhere}, None, Start + 33ms);
    Resend.FrameEnded({QRect(500, 10, 14, 14)}, None, Start + TResend::FollowTime + 1ms);

    ASSERT_EQ(Resend.Due(), Start + TResend::FollowTime);
    const std::vector<QRect> Again = Resend.Take();
    // Merged where the discs overlap, never grown to reach from one to the other.
    EXPECT_EQ(QRegion(First) + Second + Elsewhere - Covered(Again), QRegion());
    EXPECT_EQ(Covered(Again) - (First | Second) - Elsewhere, QRegion());

    EXPECT_FALSE(Resend.Due());
    EXPECT_TRUE(Resend.Take().empty());
    Resend.FrameEnded({First}, None, Start + 200ms);
    EXPECT_FALSE(Resend.Due());
    EXPECT_TRUE(Resend.Take().empty());
}

// A second large update within the follow time: the time starts again from it, and what came
// between the two is kept.
TEST(Resend, ASecondLargeUpdateStartsTheTimeAgain) {
    TResend Resend;
    Resend.FrameEnded(None, {QRect(0, 0, 64, 64)}, Start);
    const QRect Between(20, 20, 10, 10);
    Resend.FrameEnded({Between}, None, Start + 20ms);
    Resend.FrameEnded(None, {QRect(0, 0, 640, 480)}, Start + 50ms);
    const QRect After(40, 40, 10, 10);
    Resend.FrameEnded({After}, None, Start + 140ms);

    EXPECT_EQ(Resend.Due(), Start + 50ms + TResend::FollowTime);
    EXPECT_EQ(Covered(Resend.Take()), QRegion(Between) + After);
}

// A fast disc that never touches its last place: the areas stay few, and cover every one.
TEST(Resend, ManyAreasStayFewAndCoverAll) {
    TResend Resend;
    Resend.FrameEnded(None, {QRect(0, 0, 64, 64)}, Start);
    QRegion Shown;
    for (int I = 0; I < 100; ++I) {
        const QRect Disc((I * 37) % 600, (I * 53) % 440, 8, 8);
        Shown += Disc;
        Resend.FrameEnded({Disc}, None, Start + 1ms * (I / 2));
    }
    const std::vector<QRect> Again = Resend.Take();
    EXPECT_LE(Again.size(), TResend::MostAreas);
    EXPECT_TRUE((Shown - Covered(Again)).isEmpty());
}

} // namespace
