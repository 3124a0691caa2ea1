/*
 * Gets a window's queued ratio delivered before a queued call on Qt's Wayland window runs. The
 * event hook picks out that window, a comparison of the two ratios decides, and only a mismatch
 * flushes Qt's queue of window-system events.
 */
#include "WaylandRatio.h"

#include <QEvent>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

qreal QtScaleFactor(const QWindow* Window) {
    const QScreen* Screen = Window ? Window->screen() : nullptr;
    return Screen && Screen->handle() && Screen->handle()->devicePixelRatio() > 0
               ? Screen->devicePixelRatio() / Screen->handle()->devicePixelRatio()
               : 1;
}

bool HandQueuedRatio(const QWindow* Window) {
    const QPlatformWindow* Platform = Window ? Window->handle() : nullptr;
    if (!Platform)
        return false;
    // With a platform ratio of 1.5 and a Qt factor of 2, any window ratio but 3 counts as behind.
    if (Window->devicePixelRatio() == Platform->devicePixelRatio() * QtScaleFactor(Window))
        return false;
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}

void WaylandRatioBeforeUpdate(QObject* Receiver, const QEvent* Event) {
    if (Event->type() != QEvent::MetaCall)
        return;
    // Qt's Wayland window is both an object and the window's platform window.
    if (const auto* Platform = dynamic_cast<const QPlatformWindow*>(Receiver))
        HandQueuedRatio(Platform->window());
}
