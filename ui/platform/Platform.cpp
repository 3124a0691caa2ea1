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

namespace {

/// On GNOME, Qt 6.8 takes text input through text-input-v3. A window that is closed while it has
/// the keyboard (every run, Escape or the window manager's close ending it) goes with its surface
/// at once, and mutter, moving the keyboard and the text input to the dialog, sends the leave
/// naming that surface: it reaches Qt as null, Qt warns, and the enter that follows for the
/// dialog sets its text input right again. Only the null surface is a false alarm: a leave
/// naming another live surface than Qt's still says something is wrong.
bool IsTextInputLeavingAClosedWindow(const char* Category, const QString& Text) {
    return qstrcmp(Category, "qt.qpa.wayland.textinput") == 0 &&
           Text.contains(QLatin1String("zwp_text_input_v3_leave")) &&
           Text.contains(QLatin1String("Got leave event for surface 0x0 "));
}

/// Qt 6.11 asks the desktop portal (org.freedesktop.portal.Desktop, on the session bus) for the
/// colour scheme under GNOME's and GTK's themes, and registers every program with its registry
/// as it starts; both warn when the session runs no portal at all, which a desktop need not (a
/// window manager alone, sway without xdg-desktop-portal). The program uses nothing of the
/// portal's, and Qt goes on with its defaults. A portal that is there and refuses (a program
/// whose desktop entry it cannot find, say) is still reported.
bool IsNoPortalOnTheSession(const char* Category, const QString& Text) {
    return (qstrcmp(Category, "qt.qpa.services") == 0 ||
            qstrcmp(Category, "qt.qpa.theme.gnome") == 0) &&
           Text.contains(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) &&
           Text.contains(QLatin1String("The name org.freedesktop.portal.Desktop was not provided"));
}

} // namespace

bool IsFalseQtAlarm(QtMsgType Type, const char* Category, const QString& Text) {
    return Type == QtWarningMsg && Category &&
           (IsTextInputLeavingAClosedWindow(Category, Text) ||
            IsNoPortalOnTheSession(Category, Text));
}
