/*
 * Keeps one flag per tile of a pixel area. Reset sizes the grid and drops every mark; Mark and
 * UnmarkCovered then change flags through Visit, which clips to the grid, and MarkedAreas turns
 * them back into rectangles.
 */
#include "TileGrid.h"

#include <algorithm>

void TTileGrid::Reset(QSize Size) {
    FSize = QSize(std::max(0, Size.width()), std::max(0, Size.height()));
    // Rounded up: a width of 130 gets 3 columns, the last 2 pixels wide.
    FColumns = (FSize.width() + TileSize - 1) / TileSize;
    FRows = (FSize.height() + TileSize - 1) / TileSize;
    FMarked.assign(std::size_t(FColumns) * std::size_t(FRows), false);
}

void TTileGrid::Mark(const QRect& Area) {
    Visit(Area, [this](const QRect& Part, bool) {
        FMarked[Index(Part.x() / TileSize, Part.y() / TileSize)] = true;
    });
}

void TTileGrid::UnmarkCovered(const QRect& Area) {
    const QRect Inside = Area & Whole();
    Visit(Inside, [&](const QRect& Part, bool) {
        const int Column = Part.x() / TileSize;
        const int Row = Part.y() / TileSize;
        // Clipped, or an edge tile reaching past the grid could never count as covered.
        const QRect Tile = QRect(Column * TileSize, Row * TileSize, TileSize, TileSize) & Whole();
        if (Inside.contains(Tile))
            FMarked[Index(Column, Row)] = false;
    });
}

std::vector<QRect> TTileGrid::MarkedAreas() const {
    std::vector<QRect> Areas;
    for (int Row = 0; Row < FRows; ++Row)
        for (int Column = 0; Column < FColumns;) {
            if (!FMarked[Index(Column, Row)]) {
                ++Column;
                continue;
            }
            const int First = Column;
            // Leaves Column just past the run; marked columns 1 and 2 give x 64, width 128.
            while (Column < FColumns && FMarked[Index(Column, Row)])
                ++Column;
            Areas.push_back(
                QRect(First * TileSize, Row * TileSize, (Column - First) * TileSize, TileSize) &
                Whole());
        }
    return Areas;
}
