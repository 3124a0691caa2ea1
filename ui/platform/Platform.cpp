#include "Platform.h"

#include "PlatformName.h"
#ifndef Q_OS_WIN
#include "ShowAgain.h"
#endif
#ifdef BRIMFALL_HAVE_X11_OUTPUT
#include "WindowWatch.h"
#endif
#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
#include "WaylandRatio.h"
#endif

#include <QEvent>
#include <QString>

bool TopLevelPositionsKnown() {
    return !OnWayland();
}

void ShowAgainWhereDrawingMayBeLost(QWidget* Window) {
#ifndef Q_OS_WIN
    if (OnX11())
        ShowAgainAfterShowing(Window);
#else
    static_cast<void>(Window);
#endif
}

bool FullScreenMayOutgrowItsScreen() {
    return OnX11();
}

void CloseWhenDestroyedFromOutside([[maybe_unused]] QWidget* Window) {
#ifdef BRIMFALL_HAVE_X11_OUTPUT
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
#ifdef BRIMFALL_HAVE_WAYLAND_OUTPUT
    WaylandRatioBeforeUpdate(Receiver, Event);
#endif
}

namespace {

/// Qt 6.8's text input leaving a window just closed (docs/platforms.md, "Qt's false alarms"). Only
/// the null surface is a false alarm: a leave naming another live surface than Qt's still says
/// something is wrong.
bool IsTextInputLeavingAClosedWindow(const char* Category, const QString& Text) {
    return qstrcmp(Category, "qt.qpa.wayland.textinput") == 0 &&
           Text.contains(QLatin1String("zwp_text_input_v3_leave")) &&
           Text.contains(QLatin1String("Got leave event for surface 0x0 "));
}

/// Qt 6.11's warnings of a session without a desktop portal (docs/platforms.md, "Qt's false
/// alarms"). A portal that is there and refuses (a program whose desktop entry it cannot find,
/// say) is still reported.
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
