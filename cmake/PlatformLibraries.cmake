# The platform libraries the program, its tests and its benches talk to the display with, probed
# once here (not on Windows, which has none of them). For each found, an imported target:
#   PkgConfig::XCB             libxcb, X11's client library (the one Qt's X11 platform uses)
#   PkgConfig::XCB_RES         the X resource extension (which client owns a window)
#   PkgConfig::XCB_DAMAGE      the X damage extension (what a window changed)
#   PkgConfig::WAYLAND_CLIENT  libwayland-client
# and BRIMFALL_QT_PLATFORM_HEADERS, whether Qt's private platform headers are installed (the
# native interface that gives a window's Wayland surface).
set(BRIMFALL_QT_PLATFORM_HEADERS FALSE)
if(WIN32)
    return()
endif()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(XCB QUIET IMPORTED_TARGET GLOBAL xcb)
    pkg_check_modules(XCB_RES QUIET IMPORTED_TARGET GLOBAL xcb-res)
    pkg_check_modules(XCB_DAMAGE QUIET IMPORTED_TARGET GLOBAL xcb-damage)
    pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET GLOBAL wayland-client)
endif()

# Qt 6.8 wraps each private include folder in a generator expression that holds only when the
# private headers are installed ($<$<BOOL:...>:/usr/include/...>); the folder is what follows
# the last colon.
if(Qt6_FOUND)
    foreach(Dir IN LISTS Qt6Gui_PRIVATE_INCLUDE_DIRS)
        string(REGEX REPLACE "^\\$<.*:([^:>]*)>$" "\\1" Dir "${Dir}")
        if(EXISTS "${Dir}/qpa/qplatformnativeinterface.h")
            set(BRIMFALL_QT_PLATFORM_HEADERS TRUE)
        endif()
    endforeach()
endif()
