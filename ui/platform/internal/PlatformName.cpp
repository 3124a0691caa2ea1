/*
 * Matches Qt's platform name: xcb exactly, wayland by prefix, so that wayland-egl counts too.
 */
#include "PlatformName.h"

#include <QGuiApplication>
#include <QString>

bool OnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
