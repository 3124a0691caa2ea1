#pragma once

#include <QRect>

#include <memory>
#include <vector>

class QImage;
class QWidget;

/// The one way a window's picture reaches the screen, chosen once per window for its platform.
/// Every change goes this way, exposures included, so that what reaches the screen always comes
/// in the order it was painted and nothing older can land on top of something newer.
class TScreenOutput {
public:
    virtual ~TScreenOutput() = default;

    /// Whether the output draws the window's exposures itself, from the picture, instead of
    /// Qt painting them through its backing store.
    virtual bool DrawsExposures() const = 0;
    /// Brings Area (device pixels, inside Image) of Image to the same place in the window.
    virtual void Show(const QImage& Image, const QRect& Area) = 0;
    /// Makes Areas (device pixels) of the window black.
    virtual void Blacken(const std::vector<QRect>& Areas) = 0;
    /// Says that the changes given so far make one frame: an output that gathers changes
    /// brings them to the screen now (or as soon as the screen takes a frame). Those that show
    /// every change as it comes need nothing more.
    virtual void EndFrame() {}
};

/// The output through Qt's repaint: a change asks for a repaint of its area, and the window's
/// paint handler paints it from the picture. Used where no direct way exists (offscreen, and
/// platforms without one).
class TRepaintOutput : public TScreenOutput {
public:
    explicit TRepaintOutput(QWidget& Window) : FWindow(Window) {}

    bool DrawsExposures() const override { return false; }
    void Show(const QImage& Image, const QRect& Area) override;
    void Blacken(const std::vector<QRect>& Areas) override;

private:
    /// The logical pixels of the window that cover Area (device pixels) at Ratio.
    QRect LogicalArea(const QRect& Area, double Ratio) const;

    QWidget& FWindow;
};

/// The output for Window on its platform. On X11, where the window's pixels can go straight to
/// the server, and on Wayland, where they go in buffers of the program's own, Window then keeps
/// no backing store: its paint events come without a painter and its picture draws them through
/// the output. Elsewhere, Qt's repaint.
std::unique_ptr<TScreenOutput> ScreenOutputFor(QWidget& Window);
