#include "Platform.h"

#include "PlatformName.h"
#ifdef BRIMFALL_HAVE_XCB
#include "WindowWatch.h"
#endif
#ifdef BRIMFALL_HAVE_WAYLAND
#include "WaylandRatio.h"
#endif

#include <QEvent>
#include <QString>

bool TopLevelPositionsKnown() {
    return !OnWayland();
}

bool DrawingMayBeLostOnShow() {
    return OnX11();
}

bool FullScreenMayOutgrowItsScreen() {
    return OnX11();
}

void CloseWhenDestroyedFromOutside([[maybe_unused]] QWidget* Window) {
#ifdef BRIMFALL_HAVE_XCB
    TWindowWatch::Watch(Window);
#endif
}

bool MayBringNewScale(const QEvent& Event) {
    switch (Event.type()) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
    case QEvent::ScreenChangeInternal:
        return true;
    default:
        return false;
    }
}

void BeforeEventDelivery([[maybe_unused]] QObject* Receiver, [[maybe_unused]] const QEvent* Event) {
#ifdef BRIMFALL_HAVE_WAYLAND
    WaylandRatioBeforeUpdate(Receiver, Event);
#endif
}

bool IsFalseQtAlarm(QtMsgType Type, const char* Category, const QString& Text) {
    // On GNOME, Qt 6.8 takes text input through text-input-v3. A window that is closed while
    // it has the keyboard (every run, Escape or the window manager's close ending it) goes with
    // its surface at once, and mutter, moving the keyboard and the text input to the dialog,
    // sends the leave naming that surface: it reaches Qt as null, Qt warns, and the enter that
    // follows for the dialog sets its text input right again. Only the null surface is a false
    // alarm: a leave naming another live surface than Qt's still says something is wrong.
    return Type == QtWarningMsg && Category && qstrcmp(Category, "qt.qpa.wayland.textinput") == 0 &&
           Text.contains(QLatin1String("zwp_text_input_v3_leave")) &&
           Text.contains(QLatin1String("Got leave event for surface 0x0 "));
}
