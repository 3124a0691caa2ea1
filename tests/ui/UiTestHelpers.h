#pragma once

#include "Globals.h"
#include "mainWin.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

/// The area the tests' simulation windows cover, so that no result depends on the size of the
/// screen the tests happen to run on.
inline const QRect TestArea(0, 0, 640, 480);

/// Settings for a quiet run: no field, white, Escape closes, trace left, arrow keys off,
/// radius 4, mass 10000.
TSettings QuietSettings();

/// Stops the window's timer, so that only the test ticks it, and puts the particle at (X, Y)
/// moving with (Vx, Vy).
void HoldStill(TmainFrm& Window, double X, double Y, double Vx = 0, double Vy = 0);

/// The pixels of a picture that are not black: how many, and the smallest rectangle holding all
/// of them (a null rectangle when there are none).
struct TLitPixels {
    int Count = 0;
    QRect Bounds;
};
TLitPixels LitPixels(const QImage& Image);

/// Whether the pixel (X, Y) of Image is white.
bool IsWhite(const QImage& Image, int X, int Y);

/// Sends Window the activation a modal showing gives it once.
void Activate(TmainFrm& Window);

/// The rectangle of the pixels from (Left, Top) to (Right, Bottom), both corners included.
QRect PixelSpan(int Left, int Top, int Right, int Bottom);

/// A rectangle as "x,y WxH", for messages.
std::string Text(const QRect& R);

/// The device pixels the core's ring about the logical centre (Cx, Cy) covers at scale S: from
/// S(c - 32) to S(c + 32) - 1 on each axis.
QRect RingSpan(int Cx, int Cy, double S);

/// The lit pixels of Image within Area (device pixels); their bounds in Image's coordinates.
TLitPixels LitWithin(const QImage& Image, const QRect& Area);

/// What the screen shows of a shown Window: the pixels its paints have left on the platform's
/// side, read back as they are. Unlike QWidget::grab(), which paints the whole widget afresh,
/// this shows only what the window has asked to repaint.
QImage OnScreen(QWidget& Window);

/// Lets the event loop run until what the screen shows of Window passes Shows, for at most
/// Limit milliseconds: however the window paces its repaints, what it has asked to show is
/// there by then. Returns whether it came.
bool ScreenComesToShow(QWidget& Window, const std::function<bool(const QImage&)>& Shows,
                       int Limit = 1000);

/// Where two pictures of the same size differ: how many pixels, and the smallest rectangle
/// holding them, as text for a failing check.
std::string Differences(const QImage& Shown, const QImage& Expected);

/// Presses and releases Key as the keyboard does: on the window that has the keyboard focus,
/// which the test fails if there is none.
void PressOnKeyboard(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);

/// Hides every modal window that is showing, which ends the event loops their exec() runs.
void EndModalLoops();

/// A guaranteed end for the event loops a test starts: once the same loop (the same modal
/// window on top, or none) has been running for Limit, it fails the test and calls End, and
/// keeps calling End while it lives, so that no later loop can hang the test either. The test
/// main gives every test one that ends modal loops; a test that runs the application's own loop
/// adds one that ends that.
class TLoopGuard {
public:
    static constexpr int DefaultLimit = 5000; // milliseconds; a test's loops take a few at most

    explicit TLoopGuard(std::function<void()> End = EndModalLoops, int Limit = DefaultLimit);
    TLoopGuard(const TLoopGuard&) = delete;
    TLoopGuard& operator=(const TLoopGuard&) = delete;

private:
    void Check();

    QTimer FTimer;
    std::function<void()> FEnd;
    int FLimit;
    QPointer<QWidget> FModal;
    QElapsedTimer FSince;
    bool FExpired = false;
};

/// What a message box showed before it was answered.
struct TBoxSeen {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QWidget* Owner = nullptr;
};

/// Answers every message box that opens while it lives: from inside the box's own event loop it
/// records what the box shows, runs OnBox, and presses the box's OK button.
class TBoxAnswerer {
public:
    TBoxAnswerer();
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

    const std::vector<TBoxSeen>& Seen() const { return FSeen; }

    std::function<void()> OnBox;

private:
    void Answer();

    QTimer FTimer;
    std::vector<TBoxSeen> FSeen;
};

/// Ends every simulation run that starts while it lives: from inside the window's modal loop it
/// passes the shown window to OnWindow, then closes it.
class TRunCloser {
public:
    TRunCloser();
    TRunCloser(const TRunCloser&) = delete;
    TRunCloser& operator=(const TRunCloser&) = delete;

    /// How many simulation windows it has closed.
    int Runs() const { return FRuns; }

    std::function<void(TmainFrm&)> OnWindow;

private:
    void CloseRuns();

    QTimer FTimer;
    int FRuns = 0;
};

namespace {
/// Names a table case (any struct with a Name) in the messages of a failing test. It lives in each
/// test file's own unnamed namespace, where the cases are, so that lookup by argument finds it.
template <typename TCase>
auto operator<<(std::ostream& Out, const TCase& Case) -> decltype(Case.Name, Out) {
    return Out << Case.Name;
}
} // namespace
