#include "mainWin.h"

#include "ErrorBox.h"
#include "Errors.h"
#include "Globals.h"
#include "LastFrame.h"
#include "Platform.h"
#include "ScreenOutputFactory.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int TickInterval = 10; // milliseconds

QRgb ToQRgb(TColor C) {
    return qRgb(RedOf(C), GreenOf(C), BlueOf(C));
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

TmainFrm::TmainFrm(QWidget* Owner, QScreen* Screen) : TmainFrm(Owner, Screen, QRect()) {}

TmainFrm::TmainFrm(QWidget* Owner, const QRect& Area) : TmainFrm(Owner, nullptr, Area) {}

TmainFrm::TmainFrm(QWidget* Owner, QScreen* Screen, const QRect& Area)
    : QDialog(Owner), FRandom(RunSeed ? TRandom(*RunSeed) : TRandom::FromClock()) {
    setWindowTitle(QStringLiteral("Brimfall"));
    tmr = new QTimer(this);
    tmr->setInterval(TickInterval);
    tmr->setTimerType(Qt::PreciseTimer);
    connect(tmr, &QTimer::timeout, this, &TmainFrm::tmrTimer);
    // Destroyed from outside, the window closes as on a close request, so that the run ends.
    CloseWhenDestroyedFromOutside(this);
    FormCreate(Screen, Area);
}

void TmainFrm::FormCreate(QScreen* Screen, const QRect& Area) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    // On its screen before it takes that screen's place: going full screen fills the window's
    // own screen.
    setScreen(Screen);
    const QRect Geometry = Area.isValid() ? Area : Screen->geometry();
    setGeometry(Geometry);
    if (!Area.isValid())
        setWindowState(Qt::WindowFullScreen);
    FScreenSize = TScreenSize{Geometry.width(), Geometry.height()};

    // The window paints every pixel itself from its picture; no background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setCursor(Qt::BlankCursor);
    QPalette Black = palette();
    Black.setColor(QPalette::Window, Qt::black);
    setPalette(Black);

    FPicture.Create(Geometry.size(), Screen->devicePixelRatio(),
                    TPicture::TicksPerShow(Screen->refreshRate(), TickInterval));
    std::unique_ptr<TScreenOutput> Output = ScreenOutputFor(*this);
    // An output that draws the exposures itself: Qt paints nothing of this window, and keeps no
    // backing store of its own that an exposure could flush over newer pixels.
    if (Output->DrawsExposures())
        setAttribute(Qt::WA_PaintOnScreen);
    FPicture.SetOutput(std::move(Output));

    FState = InitialState(Settings, FScreenSize, FRandom);
    // A screen's new size in logical pixels (a new scale of the desktop's, on X11) may leave the
    // window's alone, and the window must take its screen's again.
    if (FullScreenMayOutgrowItsScreen()) {
        const auto Watch = [this](QScreen* Watched) {
            connect(Watched, &QScreen::geometryChanged, this, [this, Watched] {
                if (Watched == screen())
                    FollowSize(size());
            });
        };
        for (QScreen* Each : QGuiApplication::screens())
            Watch(Each);
        connect(qApp, &QGuiApplication::screenAdded, this, Watch);
    }
    tmr->start();
}

void TmainFrm::FormActivate() {
    PaintMarker(false);
    FMarkerShown = true;
}

void TmainFrm::PaintMarker(bool Erase) {
    const int Cx = FScreenSize.CentreX();
    const int Cy = FScreenSize.CentreY();
    if (Settings.PotKind == pkAttractive || Settings.PotKind == pkRepulsive) {
        // The core inside which the source exerts no force: a ring one pixel wide whose outer
        // edge lies CoreRadius from the centre, inside filled black. It is painted as the
        // particle's discs are, about the same point, so that at any scale it is centred in
        // device pixels exactly where a disc at the centre would be (at scale 1 it covers the
        // pixels from Cx - 32 to Cx + 31).
        const TPoint Centre{Cx, Cy};
        FPicture.FillDisc(Centre, CoreRadius, Erase ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        if (!Erase)
            FPicture.FillDisc(Centre, CoreRadius - 1, qRgb(0, 0, 0));
        FPicture.ShowPainted(
            QRect(Cx - CoreRadius, Cy - CoreRadius, 2 * CoreRadius, 2 * CoreRadius));
    }
    if (Settings.PotKind == pkQuadratic) {
        // The spring's rest line; drawn again in black, it blackens the same pixels.
        FPicture.DrawVerticalLine(Cx, Erase ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        FPicture.ShowPainted(QRect(Cx - 1, 0, 3, FScreenSize.H));
    }
}

void TmainFrm::FollowSize(QSize Size) {
    // A window of no size (on its way off the screen) has no walls to keep the particle in.
    if (Size.isEmpty())
        return;
    // Full screen, the run covers its screen: grown past it or shrunk within it at a new ratio,
    // it takes the screen's size again, and follows that size (its resize) rather than this one.
    if (FullScreenMayOutgrowItsScreen() && isFullScreen() && screen() &&
        Size != screen()->geometry().size()) {
        // The window manager keeps a full-screen window's size: the window leaves full screen
        // for the screen's size, and goes full screen again.
        setGeometry(screen()->geometry());
        setWindowState(windowState() | Qt::WindowFullScreen);
        return;
    }
    const bool NewSize = Size.width() != FScreenSize.W || Size.height() != FScreenSize.H;
    const qreal Ratio = devicePixelRatioF();
    if (!NewSize && Ratio == FPicture.Image().devicePixelRatio())
        return;
    // The marker belongs to the field's centre, which moves: it goes from the old centre to the
    // new one, unless Delete has cleared it.
    if (NewSize && FMarkerShown)
        PaintMarker(true);
    const bool Kept = FPicture.Resize(Size, Ratio);
    FScreenSize = TScreenSize{Size.width(), Size.height()};
    KeepInsideWalls(FState, FScreenSize);
    // At a new ratio alone the picture paints the marker again with everything else, unless it
    // had to start black.
    if (FMarkerShown && (NewSize || !Kept))
        PaintMarker(false);
}

void TmainFrm::FormKeyDown(int Key, Qt::KeyboardModifiers Shift) {
    if (Key == Qt::Key_Delete) {
        FPicture.Clear();
        FMarkerShown = false;
    }
    if (Key == Qt::Key_Escape && Settings.CloseOnEsc)
        close();
    // Alt+F4 is the close request, whatever the options, also where no window manager turns it
    // into one: a run can always be left from the keyboard.
    if (Key == Qt::Key_F4 && (Shift & ~Qt::KeypadModifier) == Qt::AltModifier)
        close();
}

void TmainFrm::tmrTimer() {
    // Where a new ratio may go untold, the tick notices; at the same size and ratio this costs
    // a comparison.
    if constexpr (NewScaleMayGoUntold)
        FollowSize(size());
    TTickPaint Paint;
    try {
        Paint = Tick(FState, Settings, FScreenSize, FHeld, FRandom);
    } catch (const SimulationError& E) {
        // Every later tick would fail the same way: report it once.
        tmr->stop();
        ShowException(E);
        return;
    }
    if (Paint.Erase)
        EraseParticle(Paint.ErasePoint);
    DrawParticle(Paint.DrawPoint, Paint.DrawColor);
    FPicture.TickDone();
}

void TmainFrm::DrawParticle(TPoint P, TColor Color) {
    FPicture.FillDisc(P, Settings.Radius, ToQRgb(Color));
}

void TmainFrm::EraseParticle(TPoint P) {
    FPicture.FillDisc(P, Settings.Radius, qRgb(0, 0, 0));
}

bool TmainFrm::event(QEvent* Event) {
    // A Wayland compositor tells a window its fractional scale only once the window is on the
    // screen (until then its ratio is the screen's whole one), and a window moved to another
    // monitor may get another: the picture follows, in the window's device pixels.
    if (MayBringNewScale(*Event))
        FollowSize(size());
    switch (Event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
        // The marker belongs to the start of the run: once, when the window is first shown, or
        // activated if that comes first. Not on activation alone: a Wayland compositor may hand
        // the new window the keyboard without Qt ever reporting it active (seen on sway under
        // load), and the run would go without its marker.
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

QPaintEngine* TmainFrm::paintEngine() const {
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QDialog::paintEngine();
}

void TmainFrm::paintEvent(QPaintEvent* Event) {
    if (FPicture.DrawsExposures()) {
        FPicture.Expose(Event->region());
        return;
    }
    QPainter Painter(this);
    for (const QRect& Exposed : Event->region())
        FPicture.Paint(Painter, Exposed);
}

void TmainFrm::resizeEvent(QResizeEvent* Event) {
    // A resolution change, a rotation, a monitor unplugged or a remote desktop resized: the run
    // goes on in the window's new size from the next tick on.
    FollowSize(Event->size());
    QDialog::resizeEvent(Event);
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

void TmainFrm::closeEvent(QCloseEvent* Event) {
    // The window is destroyed as soon as it is closed: on Wayland the run stops at once, and the
    // window closes once the answer to its last frame is in (see AfterLastFrame).
    if (FClosing == TClosing::Waiting) {
        Event->ignore();
        return;
    }
    if (FClosing == TClosing::No && FrameAnswerMayCome(*this)) {
        FClosing = TClosing::Waiting;
        tmr->stop();
        Event->ignore();
        AfterLastFrame(*this, [this] {
            FClosing = TClosing::Ready;
            close();
        });
        return;
    }
    QDialog::closeEvent(Event);
}
