#include "StartUp.h"

#include <QString>

#include <cstdio>

#include <windows.h>

namespace {

/// Whether a standard handle leads anywhere: a console, a pipe, a file. A program started
/// from Explorer or the Start menu has none. The handle itself tells, not how the program was
/// started: a GUI program that Wine starts from a Unix shell has the shell's output and error
/// as its handles, but neither a console nor STARTF_USESTDHANDLES in its start-up information.
bool LeadsAnywhere(HANDLE Handle) {
    return Handle && Handle != INVALID_HANDLE_VALUE && GetFileType(Handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

bool DefaultPlatformNeedsDisplay() {
    return false;
}

void ShowCommandLineAnswer(const QString& Text, bool Error) {
    if (LeadsAnywhere(GetStdHandle(Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE))) {
        std::FILE* Stream = Error ? stderr : stdout;
        std::fputs(Text.toLocal8Bit().constData(), Stream);
        std::fflush(Stream);
        return;
    }
    // No application object need exist yet: the system's own message box, as Qt's.
    const QString Shown = Text.endsWith(QLatin1Char('\n')) ? Text.chopped(1) : Text;
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(Shown.utf16()), L"Brimfall",
                MB_OK | (Error ? MB_ICONERROR : MB_ICONINFORMATION));
}
