#include "Picture.h"

#include "Pixels.h"
#include "ScreenOutput.h"
#include "ZeroedPages.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

/// A black image of Size device pixels whose untouched parts cost no memory: its pixels are
/// zeroed pages (zero bytes, which RGB32 shows as black) that the system only provides once
/// written.
QImage BlackImage(QSize Size, qreal Ratio) {
    const qsizetype BytesPerLine = qsizetype(Size.width()) * 4;
    const std::size_t Bytes = std::max<std::size_t>(4, std::size_t(BytesPerLine) *
                                                           std::size_t(std::max(0, Size.height())));
    void* Pixels = AllocateZeroedPages(Bytes);
    if (!Pixels)
        throw std::bad_alloc();
    // The cleanup function gets one pointer: the mapping's size goes with it.
    auto* Mapping = new std::pair<void*, std::size_t>(Pixels, Bytes);
    QImage Image(
        static_cast<uchar*>(Pixels), Size.width(), Size.height(), BytesPerLine,
        QImage::Format_RGB32,
        [](void* Info) {
            auto* M = static_cast<std::pair<void*, std::size_t>*>(Info);
            FreeZeroedPages(M->first, M->second);
            delete M;
        },
        Mapping);
    Image.setDevicePixelRatio(Ratio);
    return Image;
}

/// Fills, in Image's device pixels, every pixel whose centre lies in the disc of the given
/// centre and radius. Rows are spans, so the cost grows with the disc, never with the image.
void FillDeviceDisc(QImage& Image, double Cx, double Cy, double R, QRgb Color) {
    const std::int64_t Top = std::max<std::int64_t>(0, std::llround(std::floor(Cy - R)));
    const std::int64_t Bottom =
        std::min<std::int64_t>(Image.height(), std::llround(std::ceil(Cy + R)));
    for (std::int64_t Row = Top; Row < Bottom; ++Row) {
        const double Dy = Row + 0.5 - Cy;
        const double Half2 = R * R - Dy * Dy;
        if (Half2 < 0)
            continue;
        const double Half = std::sqrt(Half2);
        // Columns whose centre (i + 0.5) lies within [Cx - Half, Cx + Half].
        const std::int64_t First =
            std::max<std::int64_t>(0, std::llround(std::ceil(Cx - Half - 0.5)));
        const std::int64_t Last =
            std::min<std::int64_t>(Image.width() - 1, std::llround(std::floor(Cx + Half - 0.5)));
        if (First > Last)
            continue;
        QRgb* Line = reinterpret_cast<QRgb*>(Image.scanLine(static_cast<int>(Row)));
        std::fill(Line + First, Line + Last + 1, Color);
    }
}

} // namespace

TPicture::TPicture(std::unique_ptr<TScreenOutput> Output) : FOutput(std::move(Output)) {}

TPicture::~TPicture() = default;

void TPicture::SetOutput(std::unique_ptr<TScreenOutput> Output) {
    FOutput = std::move(Output);
}

bool TPicture::DrawsExposures() const {
    return FOutput && FOutput->DrawsExposures();
}

void TPicture::Create(QSize Size, qreal Ratio, int TicksPerShow) {
    FImage = BlackImage(Size * Ratio, Ratio);
    FSize = Size;
    FTouched.Reset(Size);
    FPending = QRect();
    FTicksPerShow = std::max(1, TicksPerShow);
    FTicksSinceShow = 0;
    FPaintings.clear();
    FRememberedAll = true;
}

bool TPicture::Resize(QSize Size, qreal Ratio) {
    const QImage Old = FImage;
    const QSize OldSize = FSize;
    const bool SameRatio = Ratio == Old.devicePixelRatio();
    if (Size == OldSize && SameRatio)
        return true;
    const std::vector<QRect> Painted = SameRatio ? FTouched.MarkedAreas() : std::vector<QRect>();
    std::vector<TPainting> Paintings = std::move(FPaintings);
    bool RememberedAll = FRememberedAll;
    Create(Size, Ratio, FTicksPerShow);
    bool Kept = true;
    if (SameRatio) {
        // Only the tiles painted on are copied, so the rest of the new picture stays untouched
        // zero pages; what lay beyond the new size is gone, and is black should the window grow.
        for (const QRect& Area : Painted) {
            const QRect Inside = Area & QRect(QPoint(0, 0), Size);
            if (Inside.isEmpty())
                continue;
            const QRect Device = DeviceArea(Inside) & Old.rect();
            for (int Row = Device.top(); Row <= Device.bottom(); ++Row)
                std::copy_n(reinterpret_cast<const QRgb*>(Old.constScanLine(Row)) + Device.left(),
                            Device.width(),
                            reinterpret_cast<QRgb*>(FImage.scanLine(Row)) + Device.left());
            FTouched.Mark(Inside);
        }
    } else if (RememberedAll) {
        // The old device pixels fit nowhere in the new ones: everything is painted again.
        for (const TPainting& Painting : Paintings)
            PaintIntoImage(Painting);
    } else {
        Kept = false;
    }
    // Painted again later, the paintings would bring back what a smaller size cut off.
    if (!Kept || Size.width() < OldSize.width() || Size.height() < OldSize.height())
        RememberedAll = false;
    if (RememberedAll)
        FPaintings = std::move(Paintings);
    FRememberedAll = RememberedAll;
    // The whole window anew, through the output like every other change.
    Expose(QRegion(QRect(QPoint(0, 0), FSize)));
    return Kept;
}

void TPicture::FillDisc(TPoint P, std::int32_t Radius, QRgb Color) {
    const TPainting Painting{TPainting::Disc, Radius, P, Color};
    const QRect Changed = PaintIntoImage(Painting);
    if (Changed.isEmpty())
        return;
    Remember(Painting);
    // Every pixel the disc fills lies in its square (in device pixels, every one whose centre
    // lies inside the disc): nothing around it needs showing.
    FPending |= Changed;
}

void TPicture::DrawVerticalLine(int X, QRgb Color) {
    const TPainting Painting{TPainting::VerticalLine, 0, TPoint{X, 0}, Color};
    const QRect Changed = PaintIntoImage(Painting);
    if (Changed.isEmpty())
        return;
    Remember(Painting);
    FPending |= Changed;
}

QRect TPicture::PaintIntoImage(const TPainting& Painting) {
    const auto Clip = [](std::int64_t Value, int Limit) {
        return static_cast<int>(std::clamp<std::int64_t>(Value, 0, Limit));
    };
    if (Painting.Kind == TPainting::VerticalLine) {
        const int X = Painting.P.X;
        QPainter Painter(&FImage);
        Painter.setPen(QPen(QColor::fromRgb(Painting.Color), 1));
        Painter.drawLine(X, 0, X, FSize.height());
        // A pen one logical pixel wide touches the columns on either side at some ratios.
        const QRect Changed = QRect(X - 1, 0, 3, FSize.height()) & QRect(QPoint(0, 0), FSize);
        FTouched.Mark(Changed);
        return Changed;
    }
    // The logical square: 2|r| pixels wide with P at its centre (a negative radius draws like
    // its magnitude), or the single pixel P for radius 0; in 64 bits so that nothing overflows.
    const std::int64_t R = std::llabs(static_cast<std::int64_t>(Painting.Radius));
    const std::int64_t Size = R == 0 ? 1 : 2 * R;
    const std::int64_t Left = Painting.P.X - R;
    const std::int64_t Top = Painting.P.Y - R;
    // Skip discs wholly off the picture; this also keeps every value below within int range.
    if (Left >= FSize.width() || Top >= FSize.height() || Left + Size <= 0 || Top + Size <= 0)
        return QRect();
    const double Ratio = FImage.devicePixelRatio();
    const double Half = Size / 2.0;
    FillDeviceDisc(FImage, (Left + Half) * Ratio, (Top + Half) * Ratio, Half * Ratio,
                   Painting.Color);
    const int X = Clip(Left, FSize.width());
    const int Y = Clip(Top, FSize.height());
    const QRect Changed(X, Y, Clip(Left + Size, FSize.width()) - X,
                        Clip(Top + Size, FSize.height()) - Y);
    FTouched.Mark(Changed);
    return Changed;
}

void TPicture::Remember(const TPainting& Painting) {
    if (!FRememberedAll)
        return;
    if (FPaintings.size() >= MostRemembered) {
        FRememberedAll = false;
        std::vector<TPainting>().swap(FPaintings);
        return;
    }
    FPaintings.push_back(Painting);
}

void TPicture::ShowPainted(const QRect& Area) {
    FTouched.Mark(Area);
    Show(Area);
    FOutput->EndFrame();
}

void TPicture::TickDone() {
    if (++FTicksSinceShow < FTicksPerShow)
        return;
    FTicksSinceShow = 0;
    if (!FPending.isEmpty())
        Show(FPending);
    FPending = QRect();
    FOutput->EndFrame();
}

void TPicture::Clear() {
    // The screen shows the picture, so only the tiles painted on can be anything but black
    // there: blacken just those (all of a 4K screen would take the server several ms).
    std::vector<QRect> Painted;
    for (const QRect& Area : FTouched.MarkedAreas())
        Painted.push_back(DeviceArea(Area));
    Create(FSize, FImage.devicePixelRatio(), FTicksPerShow);
    FOutput->Blacken(Painted);
    FOutput->EndFrame();
}

void TPicture::Paint(QPainter& Painter, const QRect& Exposed) const {
    const qreal Ratio = FImage.devicePixelRatio();
    // The pixels never painted are zero bytes, alpha included. A painter copies RGB32 pixels as
    // they are onto a surface with alpha (a Wayland window's buffer), where those would be holes
    // the compositor sees through. Read as premultiplied ARGB (the same bytes, no copy) they are
    // transparent black and every painted pixel opaque, so drawn over black all is opaque.
    const QImage Pixels(FImage.constBits(), FImage.width(), FImage.height(), FImage.bytesPerLine(),
                        QImage::Format_ARGB32_Premultiplied);
    // Tiles never painted are black without being read, so they take no memory. Each part is
    // drawn in whole device pixels, one to one: where a part's logical edges fall inside device
    // pixels (at 1.25, every logical x not a multiple of 4), a painter given them would scale the
    // picture by a hair and take some columns and rows from their neighbours.
    FTouched.Visit(Exposed, [&](const QRect& Part, bool Touched) {
        const QRect Device = DeviceArea(Part);
        const QRectF Target(Device.x() / Ratio, Device.y() / Ratio, Device.width() / Ratio,
                            Device.height() / Ratio);
        Painter.fillRect(Target, Qt::black);
        if (Touched)
            Painter.drawImage(Target, Pixels, QRectF(Device));
    });
}

void TPicture::Expose(const QRegion& Exposed) {
    // A window being made may change its size before it has its output: nothing of it is on
    // the screen yet, and its first exposure brings the picture there whole.
    if (!FOutput)
        return;
    // Tiles never painted are black without being read, so they take no memory.
    std::vector<QRect> Black;
    for (const QRect& Area : Exposed)
        FTouched.Visit(Area, [&](const QRect& Part, bool Touched) {
            if (Touched)
                FOutput->Show(FImage, DeviceArea(Part));
            else
                Black.push_back(DeviceArea(Part));
        });
    FOutput->Blacken(Black);
    FOutput->EndFrame();
}

int TPicture::TicksPerShow(double Refresh, int Interval) {
    if (!(Refresh > 1))
        Refresh = 60;
    return std::max(1, static_cast<int>(std::lround(1000.0 / Interval / Refresh)));
}

void TPicture::Show(const QRect& Area) {
    const QRect Inside = Area & QRect(QPoint(0, 0), FSize);
    if (Inside.isEmpty())
        return;
    FOutput->Show(FImage, DeviceArea(Inside));
}

QRect TPicture::DeviceArea(const QRect& Area) const {
    return DeviceCover(Area, FImage.devicePixelRatio()) & FImage.rect();
}
