#pragma once

#include <QRect>

#include <vector>

class QImage;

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

    /// What the output has handed the display server so far: frames (image requests on X11,
    /// commits on Wayland), the bytes of pixels it wrote for them (sent on X11, copied into
    /// shared buffers on Wayland) and the device pixels they told the server had changed. The
    /// benches read these; outputs that go through Qt's repaint count nothing.
    struct TSent {
        long long Frames = 0;
        long long Bytes = 0;
        long long ChangedPixels = 0;
    };
    virtual TSent Sent() const { return {}; }
};
