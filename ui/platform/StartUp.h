#pragma once

class QString;

/// Whether Qt's default platform here needs a display server that the environment names
/// (DISPLAY, WAYLAND_DISPLAY): on Linux it does; on Windows the desktop is always there.
bool DefaultPlatformNeedsDisplay();

/// Shows Text, the program's answer to its command line (its help, its version, or an error;
/// a newline ends it), where the user sees it: on standard output, or on standard error when
/// Error is set. On Windows a program started without a console or redirected output has
/// neither: there the text shows in a message box, as Qt shows its own command line's.
void ShowCommandLineAnswer(const QString& Text, bool Error);
