#pragma once

#include "Qt64Scale.h"
#include "ScreenOutput.h"
#include "ShmBufferChain.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

class QImage;
class QWidget;
struct wl_callback;
struct wl_display;
struct wl_shm;
struct wl_surface;

/// Hands a Wayland compositor the window's pixels in buffers of the program's own (a
/// TShmBufferChain: shared memory, a small chain of buffers, each knowing what has changed since it
/// was last brought up to date). A frame takes a buffer the compositor has released, copies into
/// it only those areas from the picture, attaches it with only the frame's changes as damage and
/// commits at the compositor's pace: one frame at a time, the next once the compositor has asked
/// for it (its frame callback). Changes in between gather into that next frame.
///
/// Qt keeps no backing store for the window (no buffer of its own that a flush could attach over
/// newer pixels), and the window's exposures come here too. The picture stays the truth: a frame
/// copies from it as it is when the frame is made.
class TWaylandOutput : public TScreenOutput {
public:
    /// The output for Window on the Wayland display Qt is connected to, or null when Qt is not
    /// on Wayland or the compositor offers no shared memory.
    static std::unique_ptr<TWaylandOutput> For(QWidget& Window);
    ~TWaylandOutput() override;

    bool DrawsExposures() const override { return true; }
    /// Notes that Area (device pixels) of Image changed; Image is the window's picture and stays
    /// it, and the next frame copies from it.
    void Show(const QImage& Image, const QRect& Area) override;
    /// Notes that Areas (device pixels) of the window are black now.
    void Blacken(const std::vector<QRect>& Areas) override;
    /// Makes a frame of the changes noted, now if the compositor is ready for one, else once it
    /// is (its frame callback, or a buffer it lets go).
    void EndFrame() override;

    /// What the output has done so far, as its tests see it.
    struct TCounts {
        /// Frames committed to the compositor, and of them those black alone (the first).
        int Frames = 0;
        int BlankFrames = 0;
        /// Buffers made, of them those of the newest buffer's size, and how many are still
        /// there.
        int BuffersMade = 0;
        int BuffersMadeThisSize = 0;
        int Buffers = 0;
        /// Device pixels copied from the picture or blackened in buffers.
        long long PixelsWritten = 0;
        /// The damage the last frame gave the compositor, in buffer pixels, as it went, and the
        /// area of all frames' damage so far.
        QRegion LastDamage;
        long long DamagedPixels = 0;
    };
    TCounts Counts() const;
    TSent Sent() const override {
        return {FCounts.Frames, FChain->Counts().PixelsWritten * 4, FCounts.DamagedPixels};
    }
    /// Whether changes are still waiting for a frame.
    bool Pending() const { return !FSinceFrame.isEmpty(); }

private:
    TWaylandOutput(QWidget& Window, wl_display* Display, wl_shm* Shm);

    /// Asks for a frame from the event loop: the compositor is ready for one again.
    void Schedule();
    /// Makes a frame of the changes so far if the compositor is ready for one.
    void MakeFrame();
    /// The surface a frame goes to now, or null while no frame is to be made: nothing changed,
    /// the compositor has not asked for the next frame, or the window cannot take a buffer.
    wl_surface* SurfaceForFrame();
    /// Whether the frame must wait for Qt to take the window's size on the compositor's side
    /// after a new ratio (SizesDisagree), for a short while at most; it is then made again
    /// shortly.
    bool WaitsForCompositorSize();
    /// Whether the window's size on the compositor's side is not yet the one its ratio goes
    /// with: a full-screen window not of its screen's size, and on Qt 6.4 a size that times the
    /// ratio is not the buffers'.
    bool SizesDisagree() const;
    /// The window's surface now, or null while it cannot take a buffer (not exposed).
    wl_surface* Surface() const;
    /// The size in device pixels of the window's buffers now.
    QSize BufferSize() const;
    /// The damage of a frame of Size to Surface (Blank: black alone, the window's first); a frame
    /// of the picture takes with it the changes that were waiting.
    QRegion TakeDamage(wl_surface* Surface, QSize Size, bool Blank);
    /// Gives Surface's compositor Damage (buffer pixels) as the frame's damage.
    void SendDamage(wl_surface* Surface, const QRegion& Damage);
    /// Asks for the compositor's frame callback and commits the frame to Surface.
    void Commit(wl_surface* Surface);

    static void FrameDone(void* Data, wl_callback* Callback, uint32_t Time);

    QWidget& FWindow;
    wl_display* FDisplay;
    /// The picture the changes are in, once one has been shown.
    const QImage* FImage = nullptr;
    /// The buffers; gone before the display is flushed for the last time.
    std::unique_ptr<TShmBufferChain> FChain;
    /// What changed since the last frame: the next frame's damage.
    QRegion FSinceFrame;
    /// The surface the last frame went to; a new one has seen nothing yet.
    wl_surface* FSurface = nullptr;
    /// The size and the window's device pixel ratio of the last frame's buffer.
    QSize FLastSize;
    qreal FLastRatio = 0;
    /// Tells the surface a new scale where Qt does not (before 6.5).
    TBufferScaleTeller FScaleTeller;
    wl_callback* FFrameCallback = nullptr;
    /// No frame made yet: the next is black alone.
    bool FFirstFrame = true;
    /// Since the frame callback was asked for: a compositor may never answer one (for a surface
    /// it stopped showing), and the frames must not stop for good then.
    QElapsedTimer FFrameAsked;
    bool FScheduled = false;
    /// Since the buffers' size and the window's on the compositor's side first disagreed, and
    /// whether a frame is to be tried again for it.
    QElapsedTimer FSizesDisagree;
    bool FAgreementAwaited = false;
    /// The frames and their damage so far; the buffers' counts are the chain's.
    TCounts FCounts;
    /// Where the queued calls to MakeFrame live: gone with the output, so never late.
    QObject FContext;
};
