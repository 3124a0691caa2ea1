#include "mainWin.h"

#include "ErrorBox.h"
#include "Errors.h"
#include "WindowWatch.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

TSettings Settings;

namespace {

constexpr int TickInterval = 10; // milliseconds

QRgb ToQRgb(TColor C) {
    return qRgb(RedOf(C), GreenOf(C), BlueOf(C));
}

/// The logical square the particle's disc at P fills: 2|r| pixels wide with P at its centre
/// (a negative radius draws like its magnitude), or the single pixel P for radius 0. Computed
/// in 64 bits so that no value overflows.
struct TDiscArea {
    std::int64_t Left, Top, Size;
};

TDiscArea DiscArea(TPoint P, std::int32_t Radius) {
    const std::int64_t R = std::llabs(static_cast<std::int64_t>(Radius));
    if (R == 0)
        return {P.X, P.Y, 1};
    return {P.X - R, P.Y - R, 2 * R};
}

/// Fills, in Image's device pixels, every pixel whose centre lies in the disc of the given
/// centre and radius. Rows are spans, so the cost grows with the disc, never with the screen.
void FillDisc(QImage& Image, double Cx, double Cy, double R, QRgb Color) {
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

/// A black picture of Size device pixels whose untouched parts cost no memory: its pixels start
/// as zero bytes, which RGB32 shows as black, in pages the system only provides once written.
/// A full-screen trace touches a small part of the screen, so the window's own copy of the
/// picture stays small even on a 4K screen.
QImage BlackCanvas(QSize Size, qreal Ratio) {
    const qsizetype BytesPerLine = qsizetype(Size.width()) * 4;
    void* Pixels = std::calloc(std::max(1, Size.height()), std::max<qsizetype>(BytesPerLine, 4));
    if (!Pixels)
        throw std::bad_alloc();
    QImage Canvas(
        static_cast<uchar*>(Pixels), Size.width(), Size.height(), BytesPerLine,
        QImage::Format_RGB32, [](void* Memory) { std::free(Memory); }, Pixels);
    Canvas.setDevicePixelRatio(Ratio);
    return Canvas;
}

/// How many ticks go to one repaint: the screen can show no more pictures than its refresh
/// rate, so on a 60 Hz screen every other tick reaches it (one repaint carries both ticks'
/// changes), and on a screen of 100 Hz or more every tick does.
int TicksPerRepaint(const QScreen* Screen) {
    const double Refresh = Screen && Screen->refreshRate() > 1 ? Screen->refreshRate() : 60;
    return std::max(1, static_cast<int>(std::lround(1000.0 / TickInterval / Refresh)));
}

/// Where Held records the arrow key Key; null for any other key.
bool* ArrowKeyRecord(TArrowKeys& Held, int Key) {
    switch (Key) {
    case Qt::Key_Up:
        return &Held.Up;
    case Qt::Key_Down:
        return &Held.Down;
    case Qt::Key_Left:
        return &Held.Left;
    case Qt::Key_Right:
        return &Held.Right;
    default:
        return nullptr;
    }
}

} // namespace

TmainFrm::TmainFrm(QWidget* Owner, const QRect& Area)
    : QDialog(Owner), FRandom(TRandom::FromClock()) {
    setWindowTitle(QStringLiteral("Brimfall"));
    tmr = new QTimer(this);
    tmr->setInterval(TickInterval);
    tmr->setTimerType(Qt::PreciseTimer);
    connect(tmr, &QTimer::timeout, this, &TmainFrm::tmrTimer);
    // Destroyed from outside, the window closes as on a close request, so that the run ends.
    TWindowWatch::Watch(this);
    FormCreate(Area);
}

void TmainFrm::FormCreate(const QRect& Area) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QScreen* Screen = QGuiApplication::primaryScreen();
    const QRect Geometry = Area.isValid() ? Area : Screen->geometry();
    setGeometry(Geometry);
    if (!Area.isValid())
        setWindowState(Qt::WindowFullScreen);
    FScreen = TScreenSize{Geometry.width(), Geometry.height()};

    // The window paints every pixel itself from its picture; no background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setCursor(Qt::BlankCursor);
    QPalette Black = palette();
    Black.setColor(QPalette::Window, Qt::black);
    setPalette(Black);

    const qreal Ratio = Screen->devicePixelRatio();
    FCanvas = BlackCanvas(Geometry.size() * Ratio, Ratio);
    ResetTouched();
    FTicksPerRepaint = TicksPerRepaint(Screen);

    FState = InitialState(Settings, FScreen, FRandom);
    tmr->start();
}

void TmainFrm::FormActivate() {
    const int Cx = FScreen.CentreX();
    const int Cy = FScreen.CentreY();
    if (Settings.PotKind == pkAttractive || Settings.PotKind == pkRepulsive) {
        // The core inside which the source exerts no force: a ring one pixel wide whose outer
        // edge lies CoreRadius from the centre, inside filled black. It is painted as the
        // particle's discs are, about the same point, so that at any scale it is centred in
        // device pixels exactly where a disc at the centre would be (at scale 1 it covers the
        // pixels from Cx - 32 to Cx + 31).
        const double Ratio = FCanvas.devicePixelRatio();
        FillDisc(FCanvas, Cx * Ratio, Cy * Ratio, CoreRadius * Ratio, qRgb(255, 255, 255));
        FillDisc(FCanvas, Cx * Ratio, Cy * Ratio, (CoreRadius - 1) * Ratio, qRgb(0, 0, 0));
        ShowChanged(QRect(Cx - CoreRadius, Cy - CoreRadius, 2 * CoreRadius, 2 * CoreRadius));
    }
    if (Settings.PotKind == pkQuadratic) {
        // The spring's rest line.
        QPainter Painter(&FCanvas);
        Painter.setPen(QPen(Qt::white, 1));
        Painter.drawLine(Cx, 0, Cx, FScreen.H);
        ShowChanged(QRect(Cx - 1, 0, 3, FScreen.H));
    }
}

void TmainFrm::FormKeyDown(int Key, Qt::KeyboardModifiers Shift) {
    if (Key == Qt::Key_Delete)
        ClearCanvas();
    if (Key == Qt::Key_Escape && Settings.CloseOnEsc)
        close();
    // Alt+F4 is the close request, whatever the options, also where no window manager turns it
    // into one: a run can always be left from the keyboard.
    if (Key == Qt::Key_F4 && (Shift & ~Qt::KeypadModifier) == Qt::AltModifier)
        close();
}

void TmainFrm::tmrTimer() {
    TTickPaint Paint;
    try {
        Paint = Tick(FState, Settings, FScreen, FHeld, FRandom);
    } catch (const SimulationError& E) {
        // Every later tick would fail the same way: report it once.
        tmr->stop();
        ShowException(E);
        return;
    }
    if (Paint.Erase)
        EraseParticle(Paint.ErasePoint);
    DrawParticle(Paint.DrawPoint, Paint.DrawColor);
    if (++FTicksSinceRepaint >= FTicksPerRepaint) {
        FTicksSinceRepaint = 0;
        update(FDirty);
        FDirty = QRect();
    }
}

void TmainFrm::DrawParticle(TPoint P, TColor Color) {
    PaintDisc(P, ToQRgb(Color));
}

void TmainFrm::EraseParticle(TPoint P) {
    PaintDisc(P, qRgb(0, 0, 0));
}

void TmainFrm::PaintDisc(TPoint P, QRgb Color) {
    const TDiscArea Area = DiscArea(P, Settings.Radius);
    // Skip discs wholly off the canvas; this also keeps every value below within int range.
    if (Area.Left >= FScreen.W || Area.Top >= FScreen.H || Area.Left + Area.Size <= 0 ||
        Area.Top + Area.Size <= 0)
        return;
    const double Ratio = FCanvas.devicePixelRatio();
    const double Half = Area.Size / 2.0;
    FillDisc(FCanvas, (Area.Left + Half) * Ratio, (Area.Top + Half) * Ratio, Half * Ratio, Color);
    const auto Clip = [](std::int64_t Value, std::int32_t Limit) {
        return static_cast<int>(std::clamp<std::int64_t>(Value, 0, Limit));
    };
    const int Left = Clip(Area.Left, FScreen.W);
    const int Top = Clip(Area.Top, FScreen.H);
    const QRect Dirty(Left, Top, Clip(Area.Left + Area.Size, FScreen.W) - Left,
                      Clip(Area.Top + Area.Size, FScreen.H) - Top);
    MarkTouched(Dirty);
    FDirty |= Dirty.adjusted(-1, -1, 1, 1);
}

void TmainFrm::ClearCanvas() {
    FCanvas = BlackCanvas(FCanvas.size(), FCanvas.devicePixelRatio());
    ResetTouched();
    FDirty = QRect();
    update();
}

bool TmainFrm::event(QEvent* Event) {
    switch (Event->type()) {
    case QEvent::WindowActivate:
        // The marker belongs to the start of the run: once, on the first activation.
        if (!FMarkerDrawn) {
            FMarkerDrawn = true;
            FormActivate();
        }
        break;
    case QEvent::WindowDeactivate:
        // A key released in another window never reaches us: count every arrow as released.
        ReleaseArrowKeys();
        break;
    default:
        break;
    }
    return QDialog::event(Event);
}

void TmainFrm::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    const qreal Ratio = FCanvas.devicePixelRatio();
    for (const QRect& Exposed : Event->region()) {
        // Tiles never painted are black without being read, so they take no memory.
        ForEachTile(Exposed, [&](const QRect& Part, bool Touched) {
            if (Touched)
                Painter.drawImage(Part, FCanvas,
                                  QRectF(Part.x() * Ratio, Part.y() * Ratio, Part.width() * Ratio,
                                         Part.height() * Ratio));
            else
                Painter.fillRect(Part, Qt::black);
        });
    }
}

void TmainFrm::ShowChanged(const QRect& Area) {
    MarkTouched(Area);
    update(Area);
}

void TmainFrm::MarkTouched(const QRect& Area) {
    ForEachTile(Area, [this](const QRect& Part, bool) {
        FTouched[static_cast<std::size_t>(Part.y() / TileSize * FTileColumns +
                                          Part.x() / TileSize)] = true;
    });
}

void TmainFrm::ResetTouched() {
    FTileColumns = (FScreen.W + TileSize - 1) / TileSize;
    const int Rows = (FScreen.H + TileSize - 1) / TileSize;
    FTouched.assign(static_cast<std::size_t>(std::max(0, FTileColumns) * std::max(0, Rows)), false);
}

template <typename F> void TmainFrm::ForEachTile(const QRect& Area, F&& Visit) const {
    const QRect Inside = Area & QRect(0, 0, FScreen.W, FScreen.H);
    if (Inside.isEmpty())
        return;
    for (int Row = Inside.top() / TileSize; Row <= Inside.bottom() / TileSize; ++Row)
        for (int Column = Inside.left() / TileSize; Column <= Inside.right() / TileSize; ++Column) {
            const QRect Tile(Column * TileSize, Row * TileSize, TileSize, TileSize);
            Visit(Tile & Inside,
                  bool(FTouched[static_cast<std::size_t>(Row * FTileColumns + Column)]));
        }
}

void TmainFrm::keyPressEvent(QKeyEvent* Event) {
    if (bool* Held = ArrowKeyRecord(FHeld, Event->key()); Held && !Event->isAutoRepeat())
        *Held = true;
    FormKeyDown(Event->key(), Event->modifiers());
    // Not passed on: the dialog base class would close the window on Escape regardless of the
    // settings.
    Event->accept();
}

void TmainFrm::keyReleaseEvent(QKeyEvent* Event) {
    if (bool* Held = ArrowKeyRecord(FHeld, Event->key()); Held && !Event->isAutoRepeat())
        *Held = false;
    QDialog::keyReleaseEvent(Event);
}

void TmainFrm::focusOutEvent(QFocusEvent* Event) {
    ReleaseArrowKeys();
    QDialog::focusOutEvent(Event);
}
