#pragma once

#include "Particle.h"
#include "Picture.h"
#include "Random.h"

#include <QDialog>
#include <QImage>
#include <QRect>

#include <cstdint>

class QResizeEvent;
class QScreen;
class QTimer;

/// The full-screen black window one run of the simulation takes place in. It owns the particle,
/// ticks it from its timer and paints into a picture of its own (TPicture), so that the trace and
/// the field marker survive any repaint.
class TmainFrm : public QDialog {
    Q_OBJECT

public:
    /// Creates the (still hidden) window full screen on Screen, or on the primary screen when
    /// none is given: the screen's size is the run's walls, its centre the field's.
    explicit TmainFrm(QWidget* Owner = nullptr, QScreen* Screen = nullptr);
    /// Creates the (still hidden) window over Area of the primary screen, not full screen.
    TmainFrm(QWidget* Owner, const QRect& Area);

    /// The window's picture, at the screen's device pixel ratio.
    const QImage& Canvas() const { return FPicture.Image(); }
    /// The way the picture reaches the screen, chosen for the window's platform.
    const TScreenOutput& Output() const { return FPicture.Output(); }
    /// The particle of this run; the window's tick is the only thing that changes it.
    TParticle& State() { return FState; }
    /// The arrow keys held in this window, as the next tick will poll them.
    TArrowKeys HeldKeys() const { return FHeld; }
    /// The width and height the simulation runs on, in device-independent pixels: the window's
    /// size, which the walls and the field's centre follow when it changes during a run.
    TScreenSize ScreenSize() const { return FScreenSize; }

    QTimer* tmr = nullptr;

    /// None where the window's picture reaches the screen by a way of its own (X11, Wayland).
    QPaintEngine* paintEngine() const override;

public slots:
    /// One tick of the simulation; a tick that fails stops the timer and is reported once.
    void tmrTimer();

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    TmainFrm(QWidget* Owner, QScreen* Screen, const QRect& Area);
    void FormCreate(QScreen* Screen, const QRect& Area);
    void FormActivate();
    /// Paints the field's marker about the field's centre, or with Erase blackens what it covers.
    void PaintMarker(bool Erase);
    /// Makes the run follow a new size of its window: the picture, the walls, the field's centre
    /// and its marker, and the particle, which stays inside the walls.
    void FollowSize(QSize Size);
    void FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void DrawParticle(TPoint P, TColor Color);
    void EraseParticle(TPoint P);
    void ReleaseArrowKeys() { FHeld = TArrowKeys(); }

    TPicture FPicture;
    TScreenSize FScreenSize;
    TRandom FRandom;
    TParticle FState;
    TArrowKeys FHeld;
    bool FMarkerDrawn = false;
    /// Whether the marker is on the picture: drawn and not yet cleared by Delete.
    bool FMarkerShown = false;
    /// Where a close waits for the answer to the last frame (see AfterLastFrame).
    enum class TClosing { No, Waiting, Ready } FClosing = TClosing::No;
};
