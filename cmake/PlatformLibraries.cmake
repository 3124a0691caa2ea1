# The platform libraries the program, its tests and its benches talk to the display with, probed
# once here (not on Windows, which has none of them). For each found, an imported target:
#   PkgConfig::XCB             libxcb, X11's client library (the one Qt's X11 platform uses)
#   PkgConfig::XCB_RES         the X resource extension (which client owns a window)
#   PkgConfig::XCB_DAMAGE      the X damage extension (what a window changed)
#   PkgConfig::WAYLAND_CLIENT  libwayland-client
#   Qt6::GuiPrivate            Qt's private Gui module
# and BRIMFALL_QT_PLATFORM_HEADERS, whether Qt's private platform headers are installed (the
# native interface that gives a window's Wayland surface).
#
# On Linux the program's own X11 and Wayland outputs are built unless turned off on purpose
# (BRIMFALL_X11_OUTPUT, BRIMFALL_WAYLAND_OUTPUT): what either needs and does not find stops the
# configuration, naming the Debian package that holds it, so that no build quietly falls back to
# Qt's repaint on a display server it could serve itself.
set(BRIMFALL_QT_PLATFORM_HEADERS FALSE)
if(WIN32)
    return()
endif()

option(BRIMFALL_X11_OUTPUT "The run window's own X11 output (libxcb)" ON)
option(BRIMFALL_WAYLAND_OUTPUT
       "The run window's own Wayland output (libwayland-client, Qt's private platform headers)" ON)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(XCB QUIET IMPORTED_TARGET GLOBAL xcb)
    pkg_check_modules(XCB_RES QUIET IMPORTED_TARGET GLOBAL xcb-res)
    pkg_check_modules(XCB_DAMAGE QUIET IMPORTED_TARGET GLOBAL xcb-damage)
    pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET GLOBAL wayland-client)
endif()

if(Qt6_FOUND)
    # Up to Qt 6.9 the private module comes with its public one; from 6.10 on it is a package of
    # its own, asked for by name, which warns that the program is then tied to the exact Qt it
    # was built with. It is: the Debian package depends on that Qt's private ABI
    # (qt6-base-abi, which dpkg-shlibdeps adds and tests/package checks).
    if(NOT TARGET Qt6::GuiPrivate)
        set(QT_NO_PRIVATE_MODULE_WARNING ON)
        find_package(Qt6 QUIET COMPONENTS GuiPrivate)
    endif()
    # The headers are looked for where the target says they are, as the program's code reaches
    # them: Qt fills Qt6Gui_PRIVATE_INCLUDE_DIRS in some versions only, and a package may ship
    # the module's CMake files without its headers. Qt 6.8 and later wrap each folder in a
    # generator expression that holds only when the private headers are installed
    # ($<$<BOOL:...>:/usr/include/...>): the folder is what follows the last colon.
    if(TARGET Qt6::GuiPrivate)
        get_target_property(Dirs Qt6::GuiPrivate INTERFACE_INCLUDE_DIRECTORIES)
        foreach(Dir IN LISTS Dirs)
            string(REGEX REPLACE "^\\$<.*:([^:>]*)>$" "\\1" Dir "${Dir}")
            if(Dir AND EXISTS "${Dir}/qpa/qplatformnativeinterface.h")
                set(BRIMFALL_QT_PLATFORM_HEADERS TRUE)
            endif()
        endforeach()
    endif()
endif()

# What a wanted output lacks, as the Debian packages to install.
function(brimfall_require_output Option)
    set(Missing ${ARGN})
    if(NOT ${Option} OR NOT Missing)
        return()
    endif()
    list(JOIN Missing " " Packages)
    message(FATAL_ERROR "${Option}: install ${Packages} (on Debian: scripts/install-deps), or "
                        "configure with -D${Option}=OFF to build without it: the run window then "
                        "repaints through Qt on that display server")
endfunction()

set(X11Missing)
if(NOT XCB_FOUND)
    list(APPEND X11Missing libxcb1-dev)
endif()
set(WaylandMissing)
if(NOT WAYLAND_CLIENT_FOUND)
    list(APPEND WaylandMissing libwayland-dev)
endif()
if(Qt6_FOUND AND NOT BRIMFALL_QT_PLATFORM_HEADERS)
    list(APPEND WaylandMissing qt6-base-private-dev)
endif()
# The X11 output's tests watch the window as a compositor does, and ask which client owns it.
if(BRIMFALL_BUILD_TESTS)
    if(NOT XCB_RES_FOUND)
        list(APPEND X11Missing libxcb-res0-dev)
    endif()
    if(NOT XCB_DAMAGE_FOUND)
        list(APPEND X11Missing libxcb-damage0-dev)
    endif()
endif()
if(NOT PkgConfig_FOUND)
    list(PREPEND X11Missing pkg-config)
    list(PREPEND WaylandMissing pkg-config)
endif()
if(Qt6_FOUND)
    brimfall_require_output(BRIMFALL_X11_OUTPUT ${X11Missing})
    brimfall_require_output(BRIMFALL_WAYLAND_OUTPUT ${WaylandMissing})
    # The widget tests change a screen's scale through Qt's private high-DPI scaling.
    if(BRIMFALL_BUILD_TESTS AND NOT BRIMFALL_QT_PLATFORM_HEADERS)
        message(FATAL_ERROR "The tests need Qt's private headers: install qt6-base-private-dev "
                            "(on Debian: scripts/install-deps), or configure with "
                            "-DBRIMFALL_BUILD_TESTS=OFF")
    endif()
endif()
