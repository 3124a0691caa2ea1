#pragma once

#include "TileGrid.h"

#include <QRect>
#include <QRegion>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QImage;
struct wl_buffer;
struct wl_shm;
struct wl_surface;

/// The buffers of the program's own that a window's pixels go to a Wayland compositor in: shared
/// memory (ARGB8888, every pixel opaque), a small chain of them, each knowing what it lacks of
/// the picture since it was last brought up to date. ARGB rather than XRGB, which GNOME Shell
/// composites far more dearly (docs/performance.md).
///
/// Buffers are made of the size asked for, up to a few; a frame gets one the compositor has let
/// go. Those of another size are dropped, and forgotten once the compositor no longer holds them.
class TShmBufferChain {
public:
    struct TBuffer;
    /// What the chain has done so far.
    struct TCounts {
        /// Buffers made, and of them those of the newest buffer's size.
        int Made = 0;
        int MadeThisSize = 0;
        /// Device pixels copied from the picture or blackened in buffers.
        long long PixelsWritten = 0;
    };

    /// Buffers in Shm's memory (the chain destroys Shm with them); Released is called each time
    /// the compositor lets one go.
    TShmBufferChain(wl_shm* Shm, std::function<void()> Released);
    ~TShmBufferChain();
    TShmBufferChain(const TShmBufferChain&) = delete;
    TShmBufferChain& operator=(const TShmBufferChain&) = delete;

    /// Notes that Area (device pixels, inside a picture of Picture's size) of the picture
    /// changed: every buffer lacks it.
    void NoteShown(QSize Picture, const QRect& Area);
    /// Notes that Areas (device pixels) of the picture are black now, Black being all of them:
    /// every buffer is to make them black instead of copying them.
    void NoteBlackened(const std::vector<QRect>& Areas, const QRegion& Black);

    /// A buffer of Size that the compositor has released (or never held: one made now, if there
    /// are few enough); null when all are held.
    TBuffer* ReleasedBuffer(QSize Size);
    /// Copies into Buffer what it lacks of Picture (null while none has been shown).
    void BringUpToDate(TBuffer& Buffer, const QImage* Picture);
    /// Attaches Buffer to Surface: the compositor holds it from now until it says it has let go.
    void Attach(TBuffer& Buffer, wl_surface* Surface);

    const TCounts& Counts() const { return FCounts; }
    /// How many buffers there are now, those the compositor still holds included.
    int Buffers() const { return int(FBuffers.size()); }

private:
    /// A new buffer of Size, opaque black all over, its release listened for; null when its
    /// memory cannot be had.
    std::unique_ptr<TBuffer> MakeBuffer(QSize Size);
    /// Makes black in Buffer the areas it is to blacken.
    void BlackenIn(TBuffer& Buffer);
    /// Copies into Buffer the areas it lacks of Picture.
    void CopyInto(TBuffer& Buffer, const QImage& Picture);
    /// Forgets the buffers dropped that the compositor no longer holds.
    void RemoveDropped();

    static void BufferReleased(void* Data, wl_buffer* Buffer);

    wl_shm* FShm;
    std::function<void()> FReleased;
    std::vector<std::unique_ptr<TBuffer>> FBuffers;
    /// The tiles (device pixels) in which the picture may hold something other than black: all
    /// a new buffer, black from the start, needs.
    TTileGrid FLit;
    TCounts FCounts;
    /// The size of the newest buffer made.
    QSize FMadeSize;
};
