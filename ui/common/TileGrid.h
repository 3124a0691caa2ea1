#pragma once

#include <QRect>
#include <QSize>

#include <cstddef>
#include <vector>

/// Square tiles over an area of pixels, each marked or not: which parts of a picture or a buffer
/// may hold anything but black, so that the rest is never read or written (and, in memory that
/// starts as zero pages, never costs a page).
class TTileGrid {
public:
    static constexpr int TileSize = 64;

    /// A grid over Size pixels, no tile marked.
    void Reset(QSize Size);
    QSize Size() const { return FSize; }

    /// Marks every tile that Area touches.
    void Mark(const QRect& Area);
    /// Unmarks every tile that Area covers wholly (a tile at the edge, as far as it reaches).
    void UnmarkCovered(const QRect& Area);
    /// Calls Visit(part, marked) for the part of Area within each tile it touches.
    template <typename F> void Visit(const QRect& Area, F&& Visit) const;
    /// The marked tiles as rectangles, each run of marked tiles along a row as one.
    std::vector<QRect> MarkedAreas() const;

private:
    QRect Whole() const { return QRect(QPoint(0, 0), FSize); }
    std::size_t Index(int Column, int Row) const {
        return std::size_t(Row) * std::size_t(FColumns) + std::size_t(Column);
    }

    QSize FSize;
    int FColumns = 0;
    int FRows = 0;
    std::vector<bool> FMarked;
};

template <typename F> void TTileGrid::Visit(const QRect& Area, F&& Visit) const {
    const QRect Inside = Area & Whole();
    if (Inside.isEmpty())
        return;
    for (int Row = Inside.top() / TileSize; Row <= Inside.bottom() / TileSize; ++Row)
        for (int Column = Inside.left() / TileSize; Column <= Inside.right() / TileSize; ++Column)
            Visit(Inside & QRect(Column * TileSize, Row * TileSize, TileSize, TileSize),
                  bool(FMarked[Index(Column, Row)]));
}
