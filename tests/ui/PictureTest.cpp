#include "Picture.h"

#include "RepaintOutput.h"
#include "ScreenOutput.h"
#include "UiTestHelpers.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr QRgb White = 0xffffffff;

/// The smallest rectangle holding every pixel of Image that is not black; null if none.
QRect LitBounds(const QImage& Image) {
    QRect Bounds;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if ((Image.pixel(X, Y) & RGB_MASK) != 0)
                Bounds |= QRect(X, Y, 1, 1);
    return Bounds;
}

/// A shown window that paints from its picture, as the simulation window does, and records the
/// areas it was asked to repaint.
class TPictureWindow : public QWidget {
public:
    TPicture Picture{std::make_unique<TRepaintOutput>(*this)};
    QRegion Repainted;

    explicit TPictureWindow(int TicksPerShow = 1) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, 320, 240);
        Picture.Create(size(), 1, TicksPerShow);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        Settle();
        Repainted = QRegion();
    }

    /// Delivers the repaints asked for so far.
    void Settle() { QApplication::processEvents(); }

    /// The window as its paint handler shows it now.
    QImage Shown() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }

protected:
    void paintEvent(QPaintEvent* Event) override {
        Repainted += Event->region();
        QPainter Painter(this);
        for (const QRect& Exposed : Event->region())
            Picture.Paint(Painter, Exposed);
    }
};

// ---- The disc at any device pixel ratio -------------------------------------------------------

struct TRatioCase {
    const char* Name;
    qreal Ratio;
    /// The lit device pixels of a radius-4 disc at (10, 10).
    QRect Expected;
};

class RatioTest : public ::testing::TestWithParam<TRatioCase> {};

TEST_P(RatioTest, DiscFillsItsSquareInDevicePixels) {
    QWidget Window;
    TPicture Picture(std::make_unique<TRepaintOutput>(Window));
    Picture.Create(QSize(40, 30), GetParam().Ratio);
    ASSERT_EQ(Picture.Image().size(), QSize(40, 30) * GetParam().Ratio);

    Picture.FillDisc(TPoint{10, 10}, 4, White);

    EXPECT_EQ(LitBounds(Picture.Image()), GetParam().Expected);
}

const TRatioCase RatioCases[] = {
    {"One", 1, QRect(6, 6, 8, 8)},
    // Centre (15, 15), radius 6 device pixels.
    {"OneAndAHalf", 1.5, QRect(9, 9, 12, 12)},
    {"Two", 2, QRect(12, 12, 16, 16)},
};

INSTANTIATE_TEST_SUITE_P(Ratios, RatioTest, ::testing::ValuesIn(RatioCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- A new device pixel ratio ----------------------------------------------------------------

/// A run's paintings: a coloured trace across the picture, one disc partly off its edge, one
/// erased, and the spring's rest line.
void PaintARun(TPicture& Picture) {
    for (int I = 0; I < 30; ++I)
        Picture.FillDisc(TPoint{7 + I * 9, 11 + I * 7}, 4, qRgb(40 + I * 7, 255 - I * 5, 90));
    Picture.FillDisc(TPoint{317, 3}, 6, White);
    Picture.FillDisc(TPoint{25, 25}, 4, qRgb(0, 0, 0));
    Picture.DrawVerticalLine(160, White);
}

struct TNewRatioCase {
    const char* Name;
    qreal From, To;
};

class NewRatioTest : public ::testing::TestWithParam<TNewRatioCase> {};

// A compositor gives a window its fractional scale only once the window is on the screen, after
// the run's first ticks: the picture at the new ratio is the one those paintings give there.
TEST_P(NewRatioTest, ThePictureIsPaintedAgainInTheNewDevicePixels) {
    QWidget Window;
    TPicture Picture(std::make_unique<TRepaintOutput>(Window));
    Picture.Create(QSize(320, 240), GetParam().From);
    PaintARun(Picture);

    EXPECT_TRUE(Picture.Resize(QSize(320, 240), GetParam().To));

    TPicture Expected(std::make_unique<TRepaintOutput>(Window));
    Expected.Create(QSize(320, 240), GetParam().To);
    PaintARun(Expected);
    ASSERT_EQ(Picture.Image().devicePixelRatio(), GetParam().To);
    EXPECT_EQ(Picture.Image(), Expected.Image());
}

// What was painted before the picture was last black stays away.
TEST_P(NewRatioTest, WhatClearBlackenedStaysBlack) {
    TPictureWindow Window;
    Window.Picture.Create(Window.size(), GetParam().From);
    PaintARun(Window.Picture);
    Window.Picture.Clear();
    Window.Picture.FillDisc(TPoint{100, 100}, 4, White);

    EXPECT_TRUE(Window.Picture.Resize(Window.size(), GetParam().To));

    TPicture Expected(std::make_unique<TRepaintOutput>(Window));
    Expected.Create(Window.size(), GetParam().To);
    Expected.FillDisc(TPoint{100, 100}, 4, White);
    EXPECT_EQ(Window.Picture.Image(), Expected.Image());
}

const TNewRatioCase NewRatioCases[] = {
    {"TwoToOneAndAHalf", 2, 1.5},
    {"OneToOneAndAHalf", 1, 1.5},
    {"OneAndAHalfToTwo", 1.5, 2},
    {"OneAndAHalfToOne", 1.5, 1},
};

INSTANTIATE_TEST_SUITE_P(Ratios, NewRatioTest, ::testing::ValuesIn(NewRatioCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Beyond what the picture remembers, a new ratio starts it black rather than paint part of it.
TEST(NewRatio, ALongerTraceThanRememberedStartsBlack) {
    QWidget Window;
    TPicture Picture(std::make_unique<TRepaintOutput>(Window));
    Picture.Create(QSize(320, 240), 2);
    for (std::size_t I = 0; I <= TPicture::MostRemembered; ++I)
        Picture.FillDisc(TPoint{int(I % 300) + 10, int(I / 300 % 220) + 10}, 4, White);

    EXPECT_FALSE(Picture.Resize(QSize(320, 240), 1.5));
    EXPECT_TRUE(LitBounds(Picture.Image()).isNull());
}

// What a smaller size cut off does not come back at a new ratio once the window grows again,
// whichever of its dimensions shrank.
TEST(NewRatio, WhatASmallerSizeCutOffStaysAway) {
    for (const QSize Smaller : {QSize(160, 120), QSize(320, 120), QSize(160, 240)}) {
        SCOPED_TRACE(Text(QRect(QPoint(0, 0), Smaller)));
        QWidget Window;
        TPicture Picture(std::make_unique<TRepaintOutput>(Window));
        Picture.Create(QSize(320, 240), 1);
        Picture.FillDisc(TPoint{40, 40}, 4, White);
        Picture.FillDisc(TPoint{300, 200}, 4, White);
        Picture.Resize(Smaller, 1);
        Picture.Resize(QSize(320, 240), 1);

        Picture.Resize(QSize(320, 240), 2);

        // Nothing of the disc beyond the smaller size, in the new device pixels.
        const QRect Lit = LitBounds(Picture.Image());
        EXPECT_TRUE(Lit.isNull() || QRect(QPoint(0, 0), Smaller * 2).contains(Lit))
            << "lit within " << Text(Lit);
    }
}

// At the same ratio a size changed in one dimension keeps every pixel within both sizes, and
// what lay beyond the smaller one is black.
TEST(NewSize, OneDimensionAloneKeepsWhatIsInsideBoth) {
    for (const QSize Other : {QSize(320, 120), QSize(160, 240), QSize(320, 300), QSize(400, 240)}) {
        SCOPED_TRACE(Text(QRect(QPoint(0, 0), Other)));
        QWidget Window;
        TPicture Picture(std::make_unique<TRepaintOutput>(Window));
        Picture.Create(QSize(320, 240), 1);
        for (int I = 0; I < 12; ++I)
            Picture.FillDisc(TPoint{20 + 25 * I, 15 + 19 * I}, 6, qRgb(255, 40 * I % 256, 90));
        const QImage Before = Picture.Image().copy();

        EXPECT_TRUE(Picture.Resize(Other, 1));

        const QImage& After = Picture.Image();
        ASSERT_EQ(After.size(), Other);
        int Wrong = 0;
        for (int Y = 0; Y < Other.height(); ++Y)
            for (int X = 0; X < Other.width(); ++X) {
                const QRgb Expected = Before.rect().contains(X, Y) ? Before.pixel(X, Y) : 0;
                Wrong += (After.pixel(X, Y) & RGB_MASK) != (Expected & RGB_MASK);
            }
        EXPECT_EQ(Wrong, 0);
    }
}

// ---- How many ticks go to a showing ----------------------------------------------------------

TEST(TicksPerShow, TheWholeNumberNearestToTheTicksInAFrame) {
    const struct {
        double Refresh;
        int Ticks;
    } Cases[] = {{60, 2},
                 {59.94, 2},
                 {75, 1},
                 {100, 1},
                 {144, 1},
                 {30, 3},
                 {24, 4},
                 // Unknown rates count as 60 Hz.
                 {0, 2},
                 {-1, 2}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Refresh);
        EXPECT_EQ(TPicture::TicksPerShow(Case.Refresh, 10), Case.Ticks);
    }
}

// ---- Changes reaching the window --------------------------------------------------------------

TEST(Showing, ChangesOfTwoTicksReachTheWindowTogether) {
    TPictureWindow Window(2);
    Window.Picture.FillDisc(TPoint{100, 100}, 4, White);
    Window.Picture.TickDone();
    Window.Settle();
    EXPECT_TRUE(Window.Repainted.isEmpty()) << "no repaint between frames";

    Window.Picture.FillDisc(TPoint{103, 101}, 4, White);
    Window.Picture.TickDone();
    Window.Settle();

    // Both discs, padded by a pixel, and nothing far from them.
    EXPECT_TRUE(Window.Repainted.contains(QRect(96, 96, 8, 8)));
    EXPECT_TRUE(Window.Repainted.contains(QRect(99, 97, 8, 8)));
    EXPECT_TRUE(QRect(95, 95, 13, 11).contains(Window.Repainted.boundingRect()));
    EXPECT_EQ(Window.Shown(), Window.Picture.Image().convertToFormat(QImage::Format_RGB32));
}

TEST(Showing, EveryTickAtOneTickPerShow) {
    TPictureWindow Window(1);
    Window.Picture.FillDisc(TPoint{50, 60}, 2, White);
    Window.Picture.TickDone();
    Window.Settle();
    EXPECT_TRUE(Window.Repainted.contains(QRect(48, 58, 4, 4)));
}

TEST(Showing, PaintedAreaReachesTheWindowAtOnce) {
    TPictureWindow Window(2);
    {
        QPainter Painter(&Window.Picture.Image());
        Painter.setPen(Qt::white);
        Painter.drawLine(160, 0, 160, 239);
    }
    Window.Picture.ShowPainted(QRect(159, 0, 3, 240));
    Window.Settle();

    EXPECT_TRUE(Window.Repainted.contains(QRect(160, 0, 1, 240)));
    EXPECT_EQ(LitBounds(Window.Shown()), QRect(160, 0, 1, 240));

    // Shown once: the showings after it bring nothing more.
    Window.Repainted = QRegion();
    Window.Picture.TickDone();
    Window.Picture.TickDone();
    Window.Settle();
    EXPECT_TRUE(Window.Repainted.isEmpty());
}

TEST(Showing, ClearBlackensPictureAndWindow) {
    TPictureWindow Window(2);
    for (int X = 20; X < 300; X += 5) {
        Window.Picture.FillDisc(TPoint{X, X / 2}, 4, White);
        Window.Picture.TickDone();
    }
    Window.Settle();
    const QRect Lit = LitBounds(Window.Shown());
    ASSERT_FALSE(Lit.isNull());
    Window.Repainted = QRegion();

    Window.Picture.Clear();
    Window.Settle();

    EXPECT_TRUE(LitBounds(Window.Picture.Image()).isNull());
    // Every disc of the trace is repainted; the corner the diagonal trace never reached is
    // black already and is left alone.
    for (int X = 20; X < 300; X += 5)
        EXPECT_TRUE(Window.Repainted.contains(QRect(X - 4, X / 2 - 4, 8, 8))) << X;
    EXPECT_FALSE(Window.Repainted.contains(QPoint(300, 10)));
    EXPECT_TRUE(LitBounds(Window.Shown()).isNull());
}

TEST(Showing, PendingChangesAreDroppedByClear) {
    TPictureWindow Window(2);
    Window.Picture.FillDisc(TPoint{100, 100}, 4, White);
    Window.Picture.Clear();
    Window.Settle();
    Window.Repainted = QRegion();

    // The next showing carries only what was painted after the clear.
    Window.Picture.FillDisc(TPoint{200, 50}, 4, White);
    Window.Picture.TickDone();
    Window.Picture.TickDone();
    Window.Settle();

    EXPECT_TRUE(QRect(195, 45, 10, 10).contains(Window.Repainted.boundingRect()));
    EXPECT_EQ(LitBounds(Window.Shown()), QRect(196, 46, 8, 8));
}

// ---- What one frame brings to the screen -----------------------------------------------------

/// A way to the screen that notes what it is given to show (device pixels), as the direct X11
/// output would send it.
class TRecordingOutput : public TScreenOutput {
public:
    explicit TRecordingOutput(std::vector<QRect>& Shown) : FShown(Shown) {}
    bool DrawsExposures() const override { return true; }
    void Show(const QImage&, const QRect& Area) override { FShown.push_back(Area); }
    void Blacken(const std::vector<QRect>&) override {}

private:
    std::vector<QRect>& FShown;
};

class FrameAreaTest : public ::testing::TestWithParam<qreal> {};

// Each frame sends only what its own ticks changed: the cost of a frame stays that of its discs
// however long the run has gone on, and nothing from an earlier frame is sent again.
TEST_P(FrameAreaTest, AFrameSendsOnlyItsOwnDiscs) {
    const qreal Ratio = GetParam();
    std::vector<QRect> Shown;
    TPicture Picture(std::make_unique<TRecordingOutput>(Shown));
    Picture.Create(QSize(320, 240), Ratio, 2);

    // Two ticks to a frame, each frame far from the last, along a path across the picture.
    for (int Frame = 0; Frame < 8; ++Frame) {
        SCOPED_TRACE(Frame);
        const TPoint First{20 + 35 * Frame, 20 + 25 * Frame};
        const TPoint Second{First.X + 3, First.Y + 2};
        Shown.clear();
        Picture.FillDisc(First, 4, White);
        Picture.TickDone();
        EXPECT_TRUE(Shown.empty()) << "a frame is two ticks";
        Picture.FillDisc(Second, 4, White);
        Picture.TickDone();

        // The two discs' squares, with a pixel about them, in device pixels.
        const QRect Logical =
            QRect(First.X - 5, First.Y - 5, 10, 10) | QRect(Second.X - 5, Second.Y - 5, 10, 10);
        const QRect Allowed(
            QPoint(int(std::floor(Logical.left() * Ratio)), int(std::floor(Logical.top() * Ratio))),
            QPoint(int(std::ceil((Logical.right() + 1) * Ratio)) - 1,
                   int(std::ceil((Logical.bottom() + 1) * Ratio)) - 1));
        QRect Sent;
        for (const QRect& Area : Shown) {
            EXPECT_TRUE(Allowed.contains(Area)) << "sent " << Area.x() << "," << Area.y() << " "
                                                << Area.width() << "x" << Area.height();
            Sent |= Area;
        }
        // All of the frame's discs.
        const QImage Disc = Picture.Image().copy(Allowed);
        EXPECT_TRUE(Sent.contains(LitBounds(Disc).translated(Allowed.topLeft())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, FrameAreaTest, ::testing::Values(1.0, 1.5, 2.0), [](const auto& Info) {
        return std::string(Info.param == 1.0 ? "One" : Info.param == 1.5 ? "OneAndAHalf" : "Two");
    });

// ---- What the window's repaint reads ---------------------------------------------------------

TEST(Repaint, ShowsOnlyWhatWasReportedPainted) {
    // A repaint reads only the tiles known to be painted: the rest is black without being read,
    // so it takes no memory. A pixel set behind the picture's back therefore stays unseen.
    TPictureWindow Window;
    Window.Picture.Image().setPixel(250, 200, White);
    Window.Picture.FillDisc(TPoint{20, 20}, 4, White);
    Window.Picture.TickDone();
    Window.Settle();

    const QImage Shown = Window.Shown();
    EXPECT_EQ(Shown.pixel(250, 200) & RGB_MASK, 0u);
    EXPECT_EQ(LitBounds(Shown), QRect(16, 16, 8, 8));

    Window.Picture.ShowPainted(QRect(250, 200, 1, 1));
    Window.Settle();
    EXPECT_EQ(Window.Shown().pixel(250, 200), White);
}

TEST(Repaint, EveryPixelPaintedOnTheWindowIsOpaque) {
    // A Wayland window's buffer has alpha and starts each repaint transparent; a pixel left so
    // is a hole in the window wherever the compositor shows it (screenshots, overviews). The
    // repaint goes on such a surface, at each device pixel ratio, after discs, an erased disc
    // and a line painted by hand.
    for (const qreal Ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(Ratio);
        TPictureWindow Window;
        Window.Picture.Create(Window.size(), Ratio);
        Window.Picture.FillDisc(TPoint{100, 100}, 4, White);
        Window.Picture.FillDisc(TPoint{130, 20}, 30, qRgb(128, 15, 13));
        Window.Picture.FillDisc(TPoint{130, 20}, 8, qRgb(0, 0, 0));
        {
            QPainter Painter(&Window.Picture.Image());
            Painter.setPen(Qt::white);
            Painter.drawLine(200, 0, 200, 239);
        }
        Window.Picture.ShowPainted(QRect(199, 0, 3, 240));

        QImage Surface(Window.size() * Ratio, QImage::Format_ARGB32_Premultiplied);
        Surface.setDevicePixelRatio(Ratio);
        Surface.fill(Qt::transparent);
        Window.render(&Surface, QPoint(), QRegion(), QWidget::DrawChildren);

        int Holes = 0;
        QRect Where;
        for (int Y = 0; Y < Surface.height(); ++Y)
            for (int X = 0; X < Surface.width(); ++X)
                if (qAlpha(Surface.pixel(X, Y)) != 255) {
                    ++Holes;
                    Where |= QRect(X, Y, 1, 1);
                }
        EXPECT_EQ(Holes, 0) << "not opaque within (" << Where.left() << "," << Where.top() << ")-("
                            << Where.right() << "," << Where.bottom() << ")";
        // And it shows the picture.
        EXPECT_EQ(Surface.convertToFormat(QImage::Format_RGB32),
                  Window.Picture.Image().convertToFormat(QImage::Format_RGB32));
    }
}

TEST(Repaint, DiscsAtTheEdgesShowTheirVisiblePart) {
    TPictureWindow Window;
    for (const TPoint P : {TPoint{0, 0}, TPoint{319, 239}, TPoint{-3, 120}, TPoint{160, 242}})
        Window.Picture.FillDisc(P, 4, White);
    Window.Picture.TickDone();
    Window.Settle();

    EXPECT_EQ(Window.Shown(), Window.Picture.Image().convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(LitBounds(Window.Picture.Image()).isNull());
}

} // namespace
