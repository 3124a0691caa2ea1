#pragma once

#include "Particle.h"
#include "Random.h"
#include "Settings.h"

#include <QDialog>
#include <QImage>
#include <QRect>

#include <vector>

class QTimer;

/// The settings of the current run: the parameters dialog writes them before each run, creating
/// a window sets the mass, and the window's tick reads them.
extern TSettings Settings;

/// The full-screen black window one run of the simulation takes place in. It owns the particle,
/// ticks it from its timer and paints into a picture of its own, so that the trace and the field
/// marker survive any repaint.
class TmainFrm : public QDialog {
    Q_OBJECT

public:
    /// Creates the (still hidden) window over the primary screen, or over Area when one is given.
    explicit TmainFrm(QWidget* Owner = nullptr, const QRect& Area = QRect());

    /// The window's picture, at the screen's device pixel ratio.
    const QImage& Canvas() const { return FCanvas; }
    /// The particle of this run; the window's tick is the only thing that changes it.
    TParticle& State() { return FState; }
    /// The arrow keys held in this window, as the next tick will poll them.
    TArrowKeys HeldKeys() const { return FHeld; }
    /// The width and height the simulation runs on, in device-independent pixels.
    TScreenSize ScreenSize() const { return FScreen; }

    QTimer* tmr = nullptr;

public slots:
    /// One tick of the simulation; a tick that fails stops the timer and is reported once.
    void tmrTimer();

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void FormCreate(const QRect& Area);
    void FormActivate();
    void FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void DrawParticle(TPoint P, TColor Color);
    void EraseParticle(TPoint P);
    /// Paints the particle's disc at P in Color and notes that area for the next repaint.
    void PaintDisc(TPoint P, QRgb Color);
    void ClearCanvas();
    /// Notes that the picture's pixels in Area (logical coordinates) may no longer be black.
    void MarkTouched(const QRect& Area);
    /// Marks Area touched and repaints it now.
    void ShowChanged(const QRect& Area);
    void ResetTouched();
    /// Calls Visit(part, touched) for the part of Area in each tile of the picture.
    template <typename F> void ForEachTile(const QRect& Area, F&& Visit) const;
    void ReleaseArrowKeys() { FHeld = TArrowKeys(); }

    QImage FCanvas;
    /// Which square tiles of the picture have been painted since it was last black all over.
    static constexpr int TileSize = 64;
    std::vector<bool> FTouched;
    int FTileColumns = 0;
    /// The area the ticks since the last repaint have changed (the discs of two ticks lie close
    /// together), and how many ticks go to a repaint.
    QRect FDirty;
    int FTicksPerRepaint = 1;
    int FTicksSinceRepaint = 0;
    TScreenSize FScreen;
    TRandom FRandom;
    TParticle FState;
    TArrowKeys FHeld;
    bool FMarkerDrawn = false;
};
