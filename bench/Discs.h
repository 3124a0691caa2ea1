#pragma once

// The run's discs in device pixels, as the measured programs paint them and as the benches
// count the least a frame must carry: the pixels of its discs, four bytes each.

#include "LiveProbe.h"
#include "Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

/// One painting of a tick: a disc of a colour (device pixels).
struct TDisc {
    double Cx, Cy, R;
    std::uint32_t Color;
};

/// The program's disc about P: the logical square 2|Radius| wide centred on P (the single pixel
/// at P for radius 0), in device pixels at Ratio.
inline TDisc DiscAt(TPoint P, int Radius, double Ratio, std::uint32_t Color = 0) {
    const int R = std::abs(Radius);
    const double Half = R == 0 ? 0.5 : R;
    const double Shift = R == 0 ? 0.5 : 0;
    return TDisc{(P.X + Shift) * Ratio, (P.Y + Shift) * Ratio, Half * Ratio, Color};
}

/// Calls Span(Row, First, Last) for each row of the pixels whose centres lie in Disc, clipped
/// to Width x Height (columns First to Last, both included).
template <class TSpan> void ForEachDiscRow(const TDisc& Disc, int Width, int Height, TSpan Span) {
    const int Top = std::max(0, static_cast<int>(std::floor(Disc.Cy - Disc.R)));
    const int Bottom = std::min(Height, static_cast<int>(std::ceil(Disc.Cy + Disc.R)));
    for (int Row = Top; Row < Bottom; ++Row) {
        const double Dy = Row + 0.5 - Disc.Cy;
        const double Half2 = Disc.R * Disc.R - Dy * Dy;
        if (Half2 < 0)
            continue;
        const double Half = std::sqrt(Half2);
        const int First = std::max(0, static_cast<int>(std::ceil(Disc.Cx - Half - 0.5)));
        const int Last = std::min(Width - 1, static_cast<int>(std::floor(Disc.Cx + Half - 0.5)));
        if (First <= Last)
            Span(Row, First, Last);
    }
}

/// The least the frames of a run must carry: for each frame, the device pixels of the discs
/// painted since the frame before (each pixel once), and the rectangle that bounds them, which
/// is the least one image of a frame can be.
class TFrameLeast {
public:
    /// The picture's size in device pixels, outside which nothing is painted.
    void SetSize(int Width, int Height) {
        FWidth = Width;
        FHeight = Height;
    }

    /// A disc painted for the frame being made.
    void Add(const TDisc& Disc) {
        ForEachDiscRow(Disc, FWidth, FHeight, [this](int Row, int First, int Last) {
            FRows[Row].emplace_back(First, Last);
        });
    }
    /// The discs added since the last frame went in a frame of the whole window: not counted.
    void DropFrame() { FRows.clear(); }
    /// The frame went to the display server with every disc added since the last.
    void EndFrame() {
        int Left = FWidth, Right = -1;
        for (auto& [Row, Spans] : FRows) {
            std::sort(Spans.begin(), Spans.end());
            int End = -1;
            for (const auto& [First, Last] : Spans) {
                if (Last > End) {
                    FPixels += Last - std::max(First - 1, End);
                    End = Last;
                }
                Left = std::min(Left, First);
                Right = std::max(Right, Last);
            }
        }
        if (!FRows.empty())
            FBoxPixels += static_cast<long long>(Right - Left + 1) *
                          (FRows.rbegin()->first - FRows.begin()->first + 1);
        FRows.clear();
    }

    long long Pixels() const { return FPixels; }
    long long BoxPixels() const { return FBoxPixels; }

private:
    int FWidth = 0, FHeight = 0;
    std::map<int, std::vector<std::pair<int, int>>> FRows;
    long long FPixels = 0, FBoxPixels = 0;
};

/// The frames a reference program hands the display server, as it counts them itself, and the
/// least they had to carry.
class TFrameCounter {
public:
    void SetSize(int Width, int Height) {
        FLeast.SetSize(Width, Height);
        FArea = static_cast<long long>(Width) * Height;
    }
    /// A disc painted for the frame being made.
    void Add(const TDisc& Disc) { FLeast.Add(Disc); }
    /// A frame went, of Bytes of pixels written and Changed pixels told changed.
    void Sent(long long Bytes, long long Changed) {
        if (Changed >= FArea) {
            ++FCounts.WholeFrames;
            FLeast.DropFrame();
            return;
        }
        ++FCounts.Frames;
        FCounts.Bytes += Bytes;
        FCounts.ChangedPixels += Changed;
        FLeast.EndFrame();
    }
    TFrameCounts Counts() const {
        TFrameCounts Counts = FCounts;
        Counts.LeastPixels = FLeast.Pixels();
        Counts.LeastBoxPixels = FLeast.BoxPixels();
        return Counts;
    }

private:
    TFrameCounts FCounts;
    TFrameLeast FLeast;
    long long FArea = 0;
};
