#include "WaylandRatio.h"

#include <QEvent>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

bool HandQueuedRatio(const QWindow* Window) {
    const QPlatformWindow* Platform = Window ? Window->handle() : nullptr;
    if (!Platform)
        return false;
    const QScreen* Screen = Window->screen();
    // Qt's own scale factor (QT_SCALE_FACTOR and the like) on top of the platform's ratio.
    const qreal QtFactor = Screen && Screen->handle() && Screen->handle()->devicePixelRatio() > 0
                               ? Screen->devicePixelRatio() / Screen->handle()->devicePixelRatio()
                               : 1;
    if (Window->devicePixelRatio() == Platform->devicePixelRatio() * QtFactor)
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
