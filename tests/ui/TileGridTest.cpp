// The tile grid the picture and the Wayland output keep of what may not be black, and the
// rounding between logical and device pixels that every way to the screen shares.
#include "TileGrid.h"
#include "Pixels.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int T = TTileGrid::TileSize;

QRegion Covered(const std::vector<QRect>& Rects) {
    QRegion Region;
    for (const QRect& Rect : Rects)
        Region += Rect;
    return Region;
}

// A grid over 200x130 pixels: 4 columns (the last 8 wide) and 3 rows (the last 2 high).
TEST(TileGrid, MarksEveryTileAnAreaTouchesAndGivesThemBackAsRuns) {
    TTileGrid Grid;
    Grid.Reset(QSize(200, 130));
    EXPECT_TRUE(Grid.MarkedAreas().empty());

    Grid.Mark(QRect(T - 1, 10, 2, 2));  // across the first two columns of row 0
    Grid.Mark(QRect(195, 129, 10, 10)); // the last tile, cut to the grid
    Grid.Mark(QRect(500, 500, 5, 5));   // outside: nothing

    const std::vector<QRect> Marked = Grid.MarkedAreas();
    ASSERT_EQ(Marked.size(), 2u);
    EXPECT_EQ(Marked[0], QRect(0, 0, 2 * T, T));
    EXPECT_EQ(Marked[1], QRect(3 * T, 2 * T, 200 - 3 * T, 130 - 2 * T));
}

TEST(TileGrid, UnmarksOnlyTilesAnAreaCoversWhole) {
    TTileGrid Grid;
    Grid.Reset(QSize(200, 130));
    Grid.Mark(QRect(0, 0, 200, 130));

    Grid.UnmarkCovered(QRect(0, 0, T, T - 1));         // one row short of the first tile
    Grid.UnmarkCovered(QRect(T, 0, T, T));             // the second tile exactly
    Grid.UnmarkCovered(QRect(3 * T, 2 * T, 100, 100)); // the last tile, wholly, past the edge

    const QRegion Left = Covered(Grid.MarkedAreas());
    EXPECT_TRUE(Left.contains(QRect(0, 0, T, T)));
    EXPECT_FALSE(Left.intersects(QRect(T, 0, T, T)));
    EXPECT_FALSE(Left.intersects(QRect(3 * T, 2 * T, 8, 2)));
    EXPECT_EQ(Left, QRegion(QRect(0, 0, 200, 130)) - QRect(T, 0, T, T) -
                        QRect(3 * T, 2 * T, 200 - 3 * T, 130 - 2 * T));
}

TEST(TileGrid, VisitsTheAreaTileByTileWithEachTilesMark) {
    TTileGrid Grid;
    Grid.Reset(QSize(200, 130));
    Grid.Mark(QRect(T, T, 1, 1));
    QRegion Parts;
    std::vector<std::pair<QRect, bool>> Seen;
    Grid.Visit(QRect(T - 10, T - 10, 20, 20), [&](const QRect& Part, bool Marked) {
        EXPECT_FALSE(Parts.intersects(Part)) << "a part visited twice";
        Parts += Part;
        Seen.emplace_back(Part, Marked);
    });
    EXPECT_EQ(Parts, QRegion(QRect(T - 10, T - 10, 20, 20)));
    ASSERT_EQ(Seen.size(), 4u);
    for (const auto& [Part, Marked] : Seen)
        EXPECT_EQ(Marked, Part.contains(QPoint(T, T)));
}

struct TCoverCase {
    const char* Name;
    QRect Area;
    double Ratio;
    QRect Device;  // DeviceCover(Area)
    QRect Logical; // LogicalCover(Device)
};

class PixelCover : public ::testing::TestWithParam<TCoverCase> {};

// Logical areas reach the device pixels that cover them, rounded outwards, and back; at a whole
// ratio exactly; at 1.5 a device edge that falls on a logical one stays on it.
TEST_P(PixelCover, RoundsOutwardsBothWays) {
    const TCoverCase& Case = GetParam();
    EXPECT_EQ(DeviceCover(Case.Area, Case.Ratio), Case.Device);
    EXPECT_EQ(LogicalCover(Case.Device, Case.Ratio), Case.Logical);
}

INSTANTIATE_TEST_SUITE_P(Ratios, PixelCover,
                         ::testing::Values(TCoverCase{"One", QRect(3, 5, 7, 9), 1,
                                                      QRect(3, 5, 7, 9), QRect(3, 5, 7, 9)},
                                           TCoverCase{"Two", QRect(3, 5, 7, 9), 2,
                                                      QRect(6, 10, 14, 18), QRect(3, 5, 7, 9)},
                                           TCoverCase{"OneAndAHalfOnEdges", QRect(2, 4, 2, 2), 1.5,
                                                      QRect(3, 6, 3, 3), QRect(2, 4, 2, 2)},
                                           TCoverCase{"OneAndAHalfBetween", QRect(1, 1, 1, 1), 1.5,
                                                      QRect(1, 1, 2, 2), QRect(0, 0, 2, 2)}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A window whose ratio is not known yet (zero) counts its pixels as logical ones.
TEST(PixelCover, NoRatioCountsAsOne) {
    EXPECT_EQ(LogicalCover(QRect(4, 4, 2, 2), 0), QRect(4, 4, 2, 2));
}

} // namespace
