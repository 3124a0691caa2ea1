#pragma once

// Which of Qt's platforms the program runs on: for this folder's own choices. The rest of the
// program asks for what it needs to know (Platform.h), never for a platform's name.

/// Whether the program runs on an X server (Qt's xcb platform).
bool OnX11();
/// Whether the program runs on a Wayland compositor.
bool OnWayland();
