#pragma once

#include "Vector.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QRegion;
class QWidget;
class TScreenOutput;

/// The picture of the simulation window: everything painted during a run, kept so that the
/// trace and the marker survive any repaint, and the way its changes reach the screen.
///
/// Its pixels start as zero pages (black) and only the tiles painted on are ever read, so a
/// trace costs memory only where it runs. A tick changes a few hundred pixels; those reach the
/// screen at the screen's pace through the window's one output (TScreenOutput): on X11 straight
/// to the X server as a small image, on Wayland in buffers of the program's own, elsewhere
/// through a repaint of the window.
class TPicture {
public:
    /// An empty picture for Window, shown through Qt's repaint until SetOutput gives another way;
    /// the window's paint handler calls Paint, or Expose where the output draws exposures.
    explicit TPicture(QWidget& Window);
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    /// Makes the picture black all over, Size logical pixels at the device pixel ratio Ratio,
    /// its changes shown every TicksPerShow ticks.
    void Create(QSize Size, qreal Ratio, int TicksPerShow = 1);
    /// The way to the screen from now on, chosen once for the window (ScreenOutputFor).
    void SetOutput(std::unique_ptr<TScreenOutput> Output);
    /// Whether the output draws the window's exposures itself (then the window calls Expose).
    bool DrawsExposures() const;
    /// The way to the screen now.
    const TScreenOutput& Output() const { return *FOutput; }

    /// Gives the picture a new size (logical pixels) and device pixel ratio, as its window's
    /// changes: what was painted inside the new size is kept (when the ratio stays), nothing
    /// outside it, and the window is repainted whole from the picture.
    void Resize(QSize Size, qreal Ratio);

    /// The pixels, in device pixels. Whoever paints on them tells ShowPainted where.
    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }

    /// Fills the disc whose logical square is 2|Radius| pixels wide around P (the single pixel P
    /// for radius 0) with Color; every pixel whose centre lies inside is filled. The change
    /// reaches the screen with the next due ShowTicks.
    void FillDisc(TPoint P, std::int32_t Radius, QRgb Color);
    /// Notes that Area (logical pixels) has been painted on Image and brings it to the screen now.
    void ShowPainted(const QRect& Area);
    /// Ends a tick: the changes of the ticks since the last showing reach the screen once the
    /// screen can show a new frame (every tick at 100 Hz and more, every other one at 60 Hz).
    void TickDone();
    /// Makes the picture black all over and brings that to the screen now.
    void Clear();

    /// Paints the part Exposed (logical pixels) of the picture with Painter, on the window.
    void Paint(QPainter& Painter, const QRect& Exposed) const;
    /// Brings the part Exposed (logical pixels) of the picture to the window through the output.
    void Expose(const QRegion& Exposed);

    /// How many ticks of Interval milliseconds go to one showing on a screen of Refresh frames
    /// per second (60 when unknown, 0): no more showings than frames, at least one per tick.
    static int TicksPerShow(double Refresh, int Interval);

private:
    /// The tiles painted on since the picture was last black, as rectangles (logical).
    std::vector<QRect> TouchedAreas() const;
    /// Notes that the pixels in Area (logical) may no longer be black.
    void MarkTouched(const QRect& Area);
    /// Brings Area (logical) of the picture to the screen.
    void Show(const QRect& Area);
    /// Calls Visit(part, touched) for the part of Area in each tile of the picture.
    template <typename F> void ForEachTile(const QRect& Area, F&& Visit) const;
    /// The device pixels of the picture that cover the logical Area.
    QRect DeviceArea(const QRect& Area) const;

    QImage FImage;
    QSize FSize;
    /// Which square tiles of the picture have been painted since it was last black all over.
    static constexpr int TileSize = 64;
    std::vector<bool> FTouched;
    int FTileColumns = 0;
    /// The area the ticks since the last showing have changed (the discs of two ticks lie close
    /// together), and how many ticks go to a showing.
    QRect FPending;
    int FTicksPerShow = 1;
    int FTicksSinceShow = 0;
    std::unique_ptr<TScreenOutput> FOutput;
};
