#include "ShmBufferChain.h"

#include <QImage>

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace {

/// Frames the compositor may hold at once before the next waits for one of them: the one shown
/// and the one it is taking over. A compositor that copies a buffer lets it go at once, and one
/// serves the whole run (GNOME Shell); one that shows it from the client's memory lets it go
/// when the next is in (sway, KWin). A third, for one slow to let go, would cost memory for
/// nothing (docs/performance.md): a frame waits for the release, which comes right after the
/// next commit.
constexpr std::size_t MostBuffers = 2;
/// Black with its alpha at full, as a pixel of the buffers (ARGB8888, native byte order).
constexpr std::uint32_t OpaqueBlack = 0xff000000u;

} // namespace

/// One buffer of the chain: its shared pixels, whether the compositor still holds it, and what
/// it lacks of the picture.
struct TShmBufferChain::TBuffer {
    wl_buffer* Buffer = nullptr;
    void* Pixels = nullptr;
    std::size_t Bytes = 0;
    QSize Size;
    int Stride = 0;
    /// Held by the compositor since it was attached, until it says it has let go.
    bool Busy = false;
    /// Dropped while held: it goes once the compositor lets go.
    bool Dropped = false;
    /// Areas to copy from the picture, and areas to make black (these first).
    QRegion ToCopy;
    QRegion ToBlacken;
    /// The tiles that may hold anything but black, so that blackening skips the rest (which a
    /// new buffer has never written, and so costs no memory).
    TTileGrid Lit;
    TShmBufferChain* Owner = nullptr;

    ~TBuffer() {
        if (Buffer)
            wl_buffer_destroy(Buffer);
        if (Pixels)
            munmap(Pixels, Bytes);
    }
};

TShmBufferChain::TShmBufferChain(wl_shm* Shm, std::function<void()> Released)
    : FShm(Shm), FReleased(std::move(Released)) {}

TShmBufferChain::~TShmBufferChain() {
    FBuffers.clear();
    wl_shm_destroy(FShm);
}

void TShmBufferChain::NoteShown(QSize Picture, const QRect& Area) {
    if (FLit.Size() != Picture)
        FLit.Reset(Picture);
    FLit.Mark(Area);
    for (const auto& Buffer : FBuffers)
        Buffer->ToCopy += Area;
}

void TShmBufferChain::NoteBlackened(const std::vector<QRect>& Areas, const QRegion& Black) {
    for (const auto& Buffer : FBuffers) {
        Buffer->ToCopy -= Black;
        Buffer->ToBlacken += Black;
    }
    // Tiles wholly black again need no copying into a new buffer.
    for (const QRect& Area : Areas)
        FLit.UnmarkCovered(Area);
}

TShmBufferChain::TBuffer* TShmBufferChain::ReleasedBuffer(QSize Size) {
    // Buffers of another size are of no more use.
    for (const auto& Buffer : FBuffers)
        if (Buffer->Size != Size)
            Buffer->Dropped = true;
    RemoveDropped();
    for (const auto& Buffer : FBuffers)
        if (!Buffer->Busy && !Buffer->Dropped)
            return Buffer.get();
    if (FBuffers.size() >= MostBuffers)
        return nullptr;

    std::unique_ptr<TBuffer> Made = MakeBuffer(Size);
    if (!Made)
        return nullptr;
    // Black from the start: it lacks only what the picture may have lit.
    if (FLit.Size() == Size)
        for (const QRect& Area : FLit.MarkedAreas())
            Made->ToCopy += Area;
    ++FCounts.Made;
    FCounts.MadeThisSize = Size == FMadeSize ? FCounts.MadeThisSize + 1 : 1;
    FMadeSize = Size;
    FBuffers.push_back(std::move(Made));
    return FBuffers.back().get();
}

std::unique_ptr<TShmBufferChain::TBuffer> TShmBufferChain::MakeBuffer(QSize Size) {
    auto Made = std::make_unique<TBuffer>();
    Made->Owner = this;
    Made->Size = Size;
    Made->Stride = Size.width() * 4;
    Made->Bytes = std::size_t(Made->Stride) * std::size_t(Size.height());
    const int Fd = memfd_create("brimfall-frame", MFD_CLOEXEC);
    if (Fd < 0)
        return nullptr;
    if (ftruncate(Fd, off_t(Made->Bytes)) != 0) {
        close(Fd);
        return nullptr;
    }
    void* Pixels = mmap(nullptr, Made->Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (Pixels == MAP_FAILED) {
        close(Fd);
        return nullptr;
    }
    Made->Pixels = Pixels;
    // Opaque black all over: every pixel the compositor gets has its alpha at full.
    std::fill_n(static_cast<std::uint32_t*>(Pixels), Made->Bytes / 4, OpaqueBlack);
    // A wl_shm_pool of the buffer's own, gone once the buffer is made: the memory is the
    // buffer's alone.
    wl_shm_pool* Pool = wl_shm_create_pool(FShm, Fd, int32_t(Made->Bytes));
    Made->Buffer = wl_shm_pool_create_buffer(Pool, 0, Size.width(), Size.height(), Made->Stride,
                                             WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(Pool);
    close(Fd);
    static const wl_buffer_listener ReleaseListener = {&TShmBufferChain::BufferReleased};
    wl_buffer_add_listener(Made->Buffer, &ReleaseListener, Made.get());
    Made->Lit.Reset(Size);
    return Made;
}

void TShmBufferChain::BringUpToDate(TBuffer& Buffer, const QImage* Picture) {
    // Black first: an area shown after it was blackened is in ToCopy again.
    BlackenIn(Buffer);
    if (Picture && Picture->size() == Buffer.Size)
        CopyInto(Buffer, *Picture);
    Buffer.ToCopy = QRegion();
}

void TShmBufferChain::BlackenIn(TBuffer& Buffer) {
    auto* Pixels = static_cast<uchar*>(Buffer.Pixels);
    const QRect Whole(QPoint(0, 0), Buffer.Size);
    for (const QRect& Area : Buffer.ToBlacken) {
        Buffer.Lit.Visit(Area & Whole, [&](const QRect& Part, bool Lit) {
            if (!Lit)
                return;
            for (int Y = Part.top(); Y <= Part.bottom(); ++Y)
                std::fill_n(reinterpret_cast<std::uint32_t*>(Pixels + qsizetype(Y) * Buffer.Stride +
                                                             Part.left() * 4),
                            Part.width(), OpaqueBlack);
            FCounts.PixelsWritten += qint64(Part.width()) * Part.height();
        });
    }
    Buffer.ToBlacken = QRegion();
}

void TShmBufferChain::CopyInto(TBuffer& Buffer, const QImage& Picture) {
    auto* Pixels = static_cast<uchar*>(Buffer.Pixels);
    const QRect Whole(QPoint(0, 0), Buffer.Size);
    for (const QRect& Area : Buffer.ToCopy) {
        const QRect Inside = Area & Whole;
        if (Inside.isEmpty())
            continue;
        // The picture's never-painted pixels are zero bytes, alpha included: each pixel goes
        // with its alpha at full.
        for (int Y = Inside.top(); Y <= Inside.bottom(); ++Y) {
            const auto* From =
                reinterpret_cast<const std::uint32_t*>(Picture.constScanLine(Y)) + Inside.left();
            auto* To = reinterpret_cast<std::uint32_t*>(Pixels + qsizetype(Y) * Buffer.Stride) +
                       Inside.left();
            std::transform(From, From + Inside.width(), To,
                           [](std::uint32_t Pixel) { return Pixel | OpaqueBlack; });
        }
        FCounts.PixelsWritten += qint64(Inside.width()) * Inside.height();
        Buffer.Lit.Mark(Inside);
    }
}

void TShmBufferChain::Attach(TBuffer& Buffer, wl_surface* Surface) {
    wl_surface_attach(Surface, Buffer.Buffer, 0, 0);
    Buffer.Busy = true;
}

void TShmBufferChain::RemoveDropped() {
    FBuffers.erase(
        std::remove_if(FBuffers.begin(), FBuffers.end(),
                       [](const auto& Buffer) { return Buffer->Dropped && !Buffer->Busy; }),
        FBuffers.end());
}

void TShmBufferChain::BufferReleased(void* Data, wl_buffer*) {
    auto* Buffer = static_cast<TBuffer*>(Data);
    Buffer->Busy = false;
    // The buffer may go with the dropped ones: its chain is read first.
    TShmBufferChain* Chain = Buffer->Owner;
    if (Buffer->Dropped)
        Chain->RemoveDropped();
    if (Chain->FReleased)
        Chain->FReleased();
}
