#pragma once

#include "TileGrid.h"
#include "Vector.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QRegion;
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
    /// An empty picture that reaches the screen through Output (which SetOutput may give later,
    /// before anything is shown); the window's paint handler calls Paint, or Expose where the
    /// output draws exposures.
    explicit TPicture(std::unique_ptr<TScreenOutput> Output = nullptr);
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    /// Makes the picture black all over, Size logical pixels at the device pixel ratio Ratio,
    /// its changes shown every TicksPerShow ticks.
    void Create(QSize Size, qreal Ratio, int TicksPerShow = 1);
    /// The way to the screen from now on, chosen once for the window.
    void SetOutput(std::unique_ptr<TScreenOutput> Output);
    /// Whether the output draws the window's exposures itself (then the window calls Expose).
    bool DrawsExposures() const;
    /// The way to the screen now.
    const TScreenOutput& Output() const { return *FOutput; }

    /// Gives the picture a new size (logical pixels) and device pixel ratio, as its window's
    /// changes: what was painted inside the new size is kept, nothing outside it, and the window
    /// is repainted whole from the picture. At a new ratio what was painted is painted again in
    /// the new device pixels, as long as the picture still knows all of it (see MostRemembered);
    /// otherwise it starts black. Returns whether everything painted was kept.
    bool Resize(QSize Size, qreal Ratio);

    /// The pixels, in device pixels. Whoever paints on them tells ShowPainted where.
    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }

    /// Fills the disc whose logical square is 2|Radius| pixels wide around P (the single pixel P
    /// for radius 0) with Color; every pixel whose centre lies inside is filled. The change
    /// reaches the screen with the next showing (TickDone).
    void FillDisc(TPoint P, std::int32_t Radius, QRgb Color);
    /// Draws the vertical line at X (logical) across the picture with Color, a logical pixel
    /// wide; like FillDisc it reaches the screen with the next showing.
    void DrawVerticalLine(int X, QRgb Color);
    /// Notes that Area (logical pixels) has been painted on Image and brings it to the screen now.
    void ShowPainted(const QRect& Area);
    /// Ends a tick: the changes of the ticks since the last showing reach the screen once the
    /// screen can show a new frame (see TicksPerShow).
    void TickDone();
    /// Makes the picture black all over and brings that to the screen now.
    void Clear();

    /// Paints the part Exposed (logical pixels) of the picture with Painter, on the window.
    void Paint(QPainter& Painter, const QRect& Exposed) const;
    /// Brings the part Exposed (logical pixels) of the picture to the window through the output.
    void Expose(const QRegion& Exposed);

    /// How many ticks of Interval milliseconds go to one showing on a screen of Refresh frames
    /// per second (60 when unknown, 0): the whole number nearest to the ticks in a frame, at
    /// least one: every tick on a screen of 67 Hz and more (on a 75 Hz one, 100 showings a
    /// second for its 75 frames), every other tick at 60 Hz.
    static int TicksPerShow(double Refresh, int Interval);

    /// How many paintings the picture remembers since it was last black, so that it can paint
    /// them again at another ratio. A Wayland compositor tells a window its fractional scale
    /// only once the window is on the screen, after the run's first ticks were painted at the
    /// screen's whole scale; later changes of ratio (a window moved to another monitor) are
    /// rare and may lose a long trace.
    static constexpr std::size_t MostRemembered = 1 << 16;

private:
    /// One painting, as given, in logical pixels.
    struct TPainting {
        enum TKind : std::uint8_t { Disc, VerticalLine } Kind;
        std::int32_t Radius;
        TPoint P;
        QRgb Color;
    };
    /// Paints Painting into the image, in its device pixels, and notes the tiles it touched;
    /// gives the logical area it may have changed (empty when off the picture).
    QRect PaintIntoImage(const TPainting& Painting);
    /// Notes Painting among those since the picture was last black, while there is room.
    void Remember(const TPainting& Painting);

    /// Brings Area (logical) of the picture to the screen.
    void Show(const QRect& Area);
    /// The device pixels of the picture that cover the logical Area.
    QRect DeviceArea(const QRect& Area) const;

    QImage FImage;
    QSize FSize;
    /// Which tiles (logical) of the picture have been painted since it was last black all over.
    TTileGrid FTouched;
    /// The area the ticks since the last showing have changed (the discs of two ticks lie close
    /// together), and how many ticks go to a showing.
    QRect FPending;
    int FTicksPerShow = 1;
    int FTicksSinceShow = 0;
    std::unique_ptr<TScreenOutput> FOutput;
    /// Every painting since the picture was last black, in order, unless there were more than
    /// MostRemembered (then FRememberedAll is false).
    std::vector<TPainting> FPaintings;
    bool FRememberedAll = true;
};
