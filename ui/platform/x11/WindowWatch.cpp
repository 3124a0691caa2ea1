#include "WindowWatch.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

void TWindowWatch::Watch(QWidget* Window) {
    // One filter, installed on first use, for as long as the application lives.
    static TWindowWatch* Filter = nullptr;
    if (!Filter) {
        Filter = new TWindowWatch;
        QCoreApplication::instance()->installNativeEventFilter(Filter);
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
            delete Filter;
            Filter = nullptr;
        });
    }
    Filter->FWatched.removeAll(nullptr);
    Filter->FWatched.append(Window);
}

bool TWindowWatch::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
    if (EventType != "xcb_generic_event_t")
        return false;
    const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
    if ((Event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* Destroyed = static_cast<const xcb_destroy_notify_event_t*>(Message);
    for (const QPointer<QWidget>& Window : FWatched) {
        // When Qt destroys a window itself, the widget has let go of the id before the server's
        // notice arrives: only a window destroyed by someone else still matches.
        if (Window && Window->internalWinId() == Destroyed->window)
            QMetaObject::invokeMethod(Window, &QWidget::close, Qt::QueuedConnection);
    }
    return false;
}
