// What a run shows on the screen: the particle where it is, the whole picture again after a full
// repaint, and Delete's black with the particle coming back, for each kind of marker and with and
// without a trace. These cases run again at scale 1.5 and 2 (ui.shown_scale_1.5, ui.shown_scale_2),
// where every change must reach the screen in device pixels.
#include "Globals.h"
#include "UiTestHelpers.h"
#include "mainWin.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

/// A run window shown over TestArea with its particle held still at (100, 100), so that only the
/// test ticks it.
class Shown : public ::testing::Test {
protected:
    void Show(std::uint8_t Kind, bool LeaveTrace = true) {
        Settings = QuietSettings();
        Settings.PotKind = Kind;
        Settings.LeaveTrace = LeaveTrace;
        HoldStill(Window, 100, 100, 0.5, 0.25);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        ASSERT_TRUE(ScreenComesToShow(Window, [this](const QImage& S) { return S == Picture(); }))
            << Differences(OnScreen(Window), Picture());
    }

    /// Ticks as the timer would.
    void Run(int Ticks = 12) {
        for (int I = 0; I < Ticks; ++I)
            Window.tmrTimer();
    }

    /// The picture the window holds, as the screen should show it.
    QImage Picture() const { return Window.Canvas().convertToFormat(QImage::Format_RGB32); }

    /// Whether the screen comes to show the window's whole picture, the particle at its place
    /// included.
    testing::AssertionResult ScreenComesToShowThePicture() {
        // The particle's centre, in device pixels.
        const TPoint P = RoundVector(Window.State().FPosition);
        const qreal Ratio = Window.Canvas().devicePixelRatio();
        const int X = int(P.X * Ratio);
        const int Y = int(P.Y * Ratio);
        const QImage Expected = Picture();
        if (ScreenComesToShow(Window, [&](const QImage& Screen) {
                return IsWhite(Screen, X, Y) && Screen == Expected;
            }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the screen does not show the picture: "
                                           << Differences(OnScreen(Window), Expected);
    }

    TmainFrm Window{nullptr, TestArea};
};

struct TShownCase {
    const char* Name;
    std::uint8_t Kind;
    bool LeaveTrace;
};

class ShownRunTest : public Shown, public ::testing::WithParamInterface<TShownCase> {};

TEST_P(ShownRunTest, TheScreenShowsTheParticleWhereItIs) {
    const TShownCase& C = GetParam();
    Show(C.Kind, C.LeaveTrace);
    // The screen's own ratio: 1, or 1.5 and 2 in ctest -R ui.shown_scale.
    ASSERT_EQ(Window.Canvas().devicePixelRatio(), Window.devicePixelRatioF());

    Run();

    ASSERT_GT(Window.State().FPosition.X, 104); // it has moved off where it started
    EXPECT_TRUE(ScreenComesToShowThePicture());
}

TEST_P(ShownRunTest, AFullRepaintShowsThePictureAgain) {
    const TShownCase& C = GetParam();
    Show(C.Kind, C.LeaveTrace);
    Run();
    ASSERT_TRUE(ScreenComesToShowThePicture());

    // As after another window covered ours: every pixel is painted again, at once.
    Window.repaint();

    const QImage Screen = OnScreen(Window);
    EXPECT_EQ(Screen, Picture()) << Differences(Screen, Picture());
}

TEST_P(ShownRunTest, DeleteClearsTheScreenAndTheParticleComesBack) {
    const TShownCase& C = GetParam();
    Show(C.Kind, C.LeaveTrace);
    Run();
    ASSERT_TRUE(ScreenComesToShowThePicture());

    QTest::keyClick(&Window, Qt::Key_Delete);
    EXPECT_TRUE(ScreenComesToShow(Window, [](const QImage& S) { return LitPixels(S).Count == 0; }))
        << "the old picture stays on the screen";

    Run();
    EXPECT_TRUE(ScreenComesToShowThePicture());
}

const TShownCase ShownCases[] = {
    {"Trace", pkNone, true},
    {"NoTrace", pkNone, false},
    {"SpringCentreLine", pkQuadratic, true},
    {"AttractiveCoreRing", pkAttractive, true},
    {"RepulsiveCoreRingNoTrace", pkRepulsive, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, ShownRunTest, ::testing::ValuesIn(ShownCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
