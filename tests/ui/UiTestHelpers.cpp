/*
 * Gives the window tests their fixed settings, readings of the screen, keyboard input and ways out
 * of event loops. Pictures are read back as Format_RGB32 in device pixels and then measured by
 * their lit pixels or compared pixel by pixel. TLoopGuard, TBoxAnswerer and TRunCloser each start
 * a timer in their constructor and act only while an event loop spins, nested ones included. A
 * test therefore creates them before the call that opens a box, a run or a loop, since that call
 * may not return until they have acted.
 */
#include "UiTestHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

TSettings QuietSettings() {
    TSettings S;
    S.PotKind = pkNone;
    S.Colored = false;
    S.CloseOnEsc = true;
    S.LeaveTrace = true;
    S.ArrowForces = false;
    S.Radius = 4;
    S.Mass = 10000;
    return S;
}

// Writes only position and velocity; the rest of the state stays as it was. With the timer
// stopped, the velocity takes effect when a test calls tmrTimer itself.
void HoldStill(TmainFrm& Window, double X, double Y, double Vx, double Vy) {
    Window.tmr->stop();
    Window.State().FPosition = MakeVector(X, Y);
    Window.State().FVelocity = MakeVector(Vx, Vy);
}

TLitPixels LitPixels(const QImage& Image) {
    TLitPixels Lit;
    // The edges start beyond the opposite sides, so the first lit pixel sets all four.
    int Left = Image.width(), Top = Image.height(), Right = -1, Bottom = -1;
    for (int Y = 0; Y < Image.height(); ++Y) {
        for (int X = 0; X < Image.width(); ++X) {
            // The mask drops alpha, so that opaque black counts as unlit.
            if ((Image.pixel(X, Y) & RGB_MASK) == 0)
                continue;
            ++Lit.Count;
            Left = std::min(Left, X);
            Right = std::max(Right, X);
            Top = std::min(Top, Y);
            Bottom = std::max(Bottom, Y);
        }
    }
    // With nothing lit the edges are still inverted, so Bounds keeps its default.
    if (Lit.Count > 0)
        Lit.Bounds = PixelSpan(Left, Top, Right, Bottom);
    return Lit;
}

std::string Text(const QRect& R) {
    return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) +
           "x" + std::to_string(R.height());
}

// Rounds the ring's outer edges to device pixels. The far edges lose 1 because PixelSpan includes
// its last pixel: a centre at 15 with Outer 6 spans 9 to 20, 12 pixels.
QRect RingSpan(int Cx, int Cy, double S) {
    const double Outer = CoreRadius * S;
    return PixelSpan(int(std::lround(S * Cx - Outer)), int(std::lround(S * Cy - Outer)),
                     int(std::lround(S * Cx + Outer)) - 1, int(std::lround(S * Cy + Outer)) - 1);
}

TLitPixels LitWithin(const QImage& Image, const QRect& Area) {
    const QRect Inside = Area & Image.rect();
    TLitPixels Lit = LitPixels(Image.copy(Inside));
    // The copy counts from its own corner: a pixel at (3, 2) in an area starting at (100, 50) is
    // (103, 52) in the image.
    if (Lit.Count > 0)
        Lit.Bounds.translate(Inside.topLeft());
    return Lit;
}

bool IsWhite(const QImage& Image, int X, int Y) {
    return Image.pixel(X, Y) == qRgb(255, 255, 255);
}

// sendEvent delivers before it returns, without waiting for the window system to activate the
// window.
void Activate(TmainFrm& Window) {
    QEvent Activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&Window, &Activation);
}

// Both ends are included: Left 2 and Right 5 make a width of 4.
QRect PixelSpan(int Left, int Top, int Right, int Bottom) {
    return QRect(QPoint(Left, Top), QPoint(Right, Bottom));
}

QImage OnScreen(QWidget& Window) {
    // On the offscreen platform the screen is the window's backing store, which a scaled
    // window's grab would cut to its logical size: all its device pixels come from there.
    const qreal Ratio = Window.devicePixelRatioF();
    QBackingStore* Store = Window.backingStore();
    if (Ratio != 1 && QGuiApplication::platformName() == QLatin1String("offscreen") && Store &&
        Store->paintDevice() && Store->paintDevice()->devType() == QInternal::Image) {
        // The cast holds only because devType has just shown the device to be a QImage.
        const QImage& Shown = *static_cast<const QImage*>(Store->paintDevice());
        // Rounded up to take in a partly covered last pixel: a width of 101 at 1.5 gives 152.
        return Shown.copy(0, 0, qCeil(Window.width() * Ratio), qCeil(Window.height() * Ratio))
            .convertToFormat(QImage::Format_RGB32);
    }
    return Window.screen()
        ->grabWindow(Window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool ScreenComesToShow(QWidget& Window, const std::function<bool(const QImage&)>& Shows,
                       int Limit) {
    // Each try takes a new picture, and events are processed between tries so that pending paints
    // can arrive. Shows may run many times.
    return QTest::qWaitFor([&] { return Shows(OnScreen(Window)); }, Limit);
}

std::string Differences(const QImage& Shown, const QImage& Expected) {
    if (Shown.size() != Expected.size())
        return "sizes differ: " + std::to_string(Shown.width()) + "x" +
               std::to_string(Shown.height()) + " shown, " + std::to_string(Expected.width()) +
               "x" + std::to_string(Expected.height()) + " expected";
    int Count = 0;
    QRect Bounds;
    for (int Y = 0; Y < Shown.height(); ++Y)
        for (int X = 0; X < Shown.width(); ++X)
            if ((Shown.pixel(X, Y) & RGB_MASK) != (Expected.pixel(X, Y) & RGB_MASK)) {
                ++Count;
                // A null rectangle united with a pixel gives that pixel. With no difference the
                // text ends in (0,0)-(-1,-1).
                Bounds |= QRect(X, Y, 1, 1);
            }
    return std::to_string(Count) + " pixels differ, within (" + std::to_string(Bounds.left()) +
           "," + std::to_string(Bounds.top()) + ")-(" + std::to_string(Bounds.right()) + "," +
           std::to_string(Bounds.bottom()) + ")";
}

// The key goes to the window, which passes it to its focused widget as real input would. A failed
// assertion leaves only this function; the caller goes on.
void PressOnKeyboard(Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
    QWindow* Focus = QGuiApplication::focusWindow();
    ASSERT_NE(Focus, nullptr) << "no window has the keyboard";
    QTest::keyClick(Focus, Key, Modifiers);
}

void EndModalLoops() {
    // Each hide ends the innermost loop; a window that refuses to go is not retried forever.
    for (int Tries = 0; Tries < 16; ++Tries) {
        QWidget* Modal = QApplication::activeModalWidget();
        if (!Modal)
            return;
        if (auto* Dialog = qobject_cast<QDialog*>(Modal))
            Dialog->done(QDialog::Rejected);
        else
            Modal->hide();
    }
}

TLoopGuard::TLoopGuard(std::function<void()> End, int Limit)
    : FEnd(std::move(End)), FLimit(Limit), FModal(QApplication::activeModalWidget()) {
    // The limit counts from here, and a modal widget already open does not count as a change.
    FSince.start();
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
    FTimer.start();
}

void TLoopGuard::Check() {
    if (!FExpired) {
        QWidget* Modal = QApplication::activeModalWidget();
        if (Modal != FModal) {
            // Another modal widget, or none, is progress, so the limit applies to each stretch
            // between changes and not to the whole test.
            FModal = Modal;
            FSince.restart();
            return;
        }
        if (FSince.elapsed() < FLimit)
            return;
        FExpired = true;
        ADD_FAILURE() << "an event loop was still running after " << FLimit
                      << " ms: ended by the test";
        // From now on FEnd runs on every pass of the loop, since ending an inner loop may leave an
        // outer one running. The failure is added once.
        FTimer.setInterval(0);
    }
    if (FEnd)
        FEnd();
}

TBoxAnswerer::TBoxAnswerer() {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
    FTimer.start();
}

void TBoxAnswerer::Answer() {
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        auto* Box = qobject_cast<QMessageBox*>(Window);
        if (!Box || !Box->isVisible())
            continue;
        // Recorded before the answer, while the box is still open.
        FSeen.push_back(TBoxSeen{Box->windowTitle(), Box->text(), Box->icon(),
                                 Box->standardButtons(), Box->parentWidget()});
        if (OnBox)
            OnBox();
        if (QAbstractButton* Ok = Box->button(QMessageBox::Ok))
            Ok->click();
        else
            Box->reject();
    }
}

TRunCloser::TRunCloser() {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { CloseRuns(); });
    FTimer.start();
}

void TRunCloser::CloseRuns() {
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        auto* Run = qobject_cast<TmainFrm*>(Window);
        if (!Run || !Run->isVisible())
            continue;
        // Counted before OnWindow, so a callback that asks for Runs() finds this run included.
        // Hidden windows are skipped above, so a closed run is not counted again.
        ++FRuns;
        if (OnWindow)
            OnWindow(*Run);
        Run->close();
    }
}
