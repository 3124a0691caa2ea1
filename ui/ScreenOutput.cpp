#include "ScreenOutput.h"

#include "X11Output.h"
#ifdef BRIMFALL_HAVE_WAYLAND
#include "WaylandOutput.h"
#endif

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cmath>

void TRepaintOutput::Show(const QImage& Image, const QRect& Area) {
    FWindow.update(LogicalArea(Area, Image.devicePixelRatio()));
}

void TRepaintOutput::Blacken(const std::vector<QRect>& Areas) {
    QRegion Region;
    for (const QRect& Area : Areas)
        Region += LogicalArea(Area, FWindow.devicePixelRatioF());
    FWindow.update(Region);
}

QRect TRepaintOutput::LogicalArea(const QRect& Area, double Ratio) const {
    if (!(Ratio > 0))
        Ratio = 1;
    const int Left = static_cast<int>(std::floor(Area.left() / Ratio));
    const int Top = static_cast<int>(std::floor(Area.top() / Ratio));
    const int Right = static_cast<int>(std::ceil((Area.right() + 1) / Ratio));
    const int Bottom = static_cast<int>(std::ceil((Area.bottom() + 1) / Ratio));
    return QRect(Left, Top, Right - Left, Bottom - Top);
}

std::unique_ptr<TScreenOutput> ScreenOutputFor(QWidget& Window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (std::unique_ptr<TX11Output> Direct = TX11Output::For(Window)) {
            // Qt paints nothing of this window any more: no backing store of its own that an
            // exposure could flush over newer pixels.
            Window.setAttribute(Qt::WA_PaintOnScreen);
            return Direct;
        }
    }
#ifdef BRIMFALL_HAVE_WAYLAND
    if (std::unique_ptr<TWaylandOutput> Own = TWaylandOutput::For(Window)) {
        // The window's buffers are the output's own; Qt makes and attaches none.
        Window.setAttribute(Qt::WA_PaintOnScreen);
        return Own;
    }
#endif
    return std::make_unique<TRepaintOutput>(Window);
}
