// What the end-to-end tests ask of Windows' own window list, as a user's shell sees it, for a
// desktop under Wine (tools/desktops/wine.py). Device pixels throughout: the tool is aware of
// each monitor's DPI, as the program is.
//
//   wintool find TITLE     the visible top-level window of that title (its handle, decimal)
//   wintool rect HANDLE    its client area on the screen: x y width height
//   wintool focus          the foreground window, which has the keyboard (0 if none)
//   wintool stack          the visible top-level windows, top first: handle and title
//   wintool texts HANDLE   the window's own controls, one a line: class and text (a message
//                          box's text and buttons)
//   wintool close HANDLE   asks the window to close as the title bar's close button does
//   wintool processes      the running programs, one a line: their files' full names
//   wintool screen         the primary monitor: width height dpi
//   wintool serve          reads such commands from standard input, one a line, and answers
//                          each with its lines and a last line "." and the status (".0"): one
//                          Wine process for a whole test instead of one for each question
//
// Text in and out is UTF-8, one line for each window (see Say).

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <tlhelp32.h>

namespace {

std::string Utf8(const std::wstring& Text) {
    if (Text.empty())
        return {};
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<size_t>(Size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Size,
                        nullptr, nullptr);
    return Result;
}

std::wstring Wide(const std::string& Text) {
    if (Text.empty())
        return {};
    const int Size =
        MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Result(static_cast<size_t>(Size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                        Size);
    return Result;
}

/// Writes one line of the answer. A title or text of several lines stays on one: a newline in
/// it is written as \n, a backslash as \\; a carriage return is left out.
void Say(const std::string& Line) {
    std::string Escaped;
    for (const char Byte : Line) {
        if (Byte == '\\')
            Escaped += "\\\\";
        else if (Byte == '\n')
            Escaped += "\\n";
        else if (Byte != '\r')
            Escaped += Byte;
    }
    Escaped += '\n';
    std::fwrite(Escaped.data(), 1, Escaped.size(), stdout);
}

std::string Number(HWND Window) {
    return std::to_string(reinterpret_cast<ULONG_PTR>(Window));
}

HWND Handle(const std::wstring& Text) {
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::wcstoull(Text.c_str(), nullptr, 10)));
}

std::wstring Title(HWND Window) {
    wchar_t Text[512] = {};
    GetWindowTextW(Window, Text, 512);
    return Text;
}

/// The visible top-level windows, top first.
std::vector<HWND> Stack() {
    std::vector<HWND> Windows;
    EnumWindows(
        [](HWND Window, LPARAM List) -> BOOL {
            if (IsWindowVisible(Window))
                reinterpret_cast<std::vector<HWND>*>(List)->push_back(Window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Windows));
    return Windows;
}

/// Answers one command; its status is the tool's exit status.
int Answer(const std::wstring& Command, const std::wstring& Argument) {
    if (Command == L"find") {
        for (HWND Window : Stack())
            if (Title(Window) == Argument) {
                Say(Number(Window));
                break;
            }
        return 0;
    }
    if (Command == L"rect") {
        const HWND Window = Handle(Argument);
        RECT Client;
        POINT Origin = {0, 0};
        if (!IsWindow(Window) || !GetClientRect(Window, &Client) ||
            !ClientToScreen(Window, &Origin))
            return 1;
        Say(std::to_string(Origin.x) + " " + std::to_string(Origin.y) + " " +
            std::to_string(Client.right) + " " + std::to_string(Client.bottom));
        return 0;
    }
    if (Command == L"focus") {
        Say(Number(GetForegroundWindow()));
        return 0;
    }
    if (Command == L"stack") {
        for (HWND Window : Stack())
            Say(Number(Window) + " " + Utf8(Title(Window)));
        return 0;
    }
    if (Command == L"texts") {
        const HWND Window = Handle(Argument);
        if (!IsWindow(Window))
            return 1;
        for (HWND Child = GetWindow(Window, GW_CHILD); Child;
             Child = GetWindow(Child, GW_HWNDNEXT)) {
            wchar_t Class[256] = {};
            GetClassNameW(Child, Class, 256);
            Say(Utf8(Class) + " " + Utf8(Title(Child)));
        }
        return 0;
    }
    if (Command == L"close") {
        return PostMessageW(Handle(Argument), WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    }
    if (Command == L"processes") {
        const HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (Snapshot == INVALID_HANDLE_VALUE)
            return 1;
        PROCESSENTRY32W Entry{};
        Entry.dwSize = sizeof Entry;
        for (BOOL More = Process32FirstW(Snapshot, &Entry); More;
             More = Process32NextW(Snapshot, &Entry)) {
            std::wstring Name = Entry.szExeFile;
            if (const HANDLE Process =
                    OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Entry.th32ProcessID)) {
                wchar_t Path[MAX_PATH];
                DWORD Size = MAX_PATH;
                if (QueryFullProcessImageNameW(Process, 0, Path, &Size))
                    Name.assign(Path, Size);
                CloseHandle(Process);
            }
            Say(Utf8(Name));
        }
        CloseHandle(Snapshot);
        return 0;
    }
    if (Command == L"screen") {
        Say(std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
            std::to_string(GetSystemMetrics(SM_CYSCREEN)) + " " +
            std::to_string(GetDpiForSystem()));
        return 0;
    }
    std::fputs("usage: wintool find TITLE | rect HANDLE | focus | stack | texts HANDLE | "
               "close HANDLE | processes | screen | serve\n",
               stderr);
    return 2;
}

/// Answers the commands on standard input until it ends.
int Serve() {
    char Buffer[4096];
    while (std::fgets(Buffer, sizeof Buffer, stdin)) {
        std::string Line = Buffer;
        while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
            Line.pop_back();
        const size_t Space = Line.find(' ');
        const std::wstring Command = Wide(Line.substr(0, Space));
        const std::wstring Argument =
            Space == std::string::npos ? std::wstring() : Wide(Line.substr(Space + 1));
        Say("." + std::to_string(Answer(Command, Argument)));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int wmain(int Argc, wchar_t** Argv) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Lines end in a newline alone, as the tests read them.
    _setmode(_fileno(stdout), _O_BINARY);
    if (Argc == 2 && std::wcscmp(Argv[1], L"serve") == 0)
        return Serve();
    if (Argc < 2 || Argc > 3)
        return Answer(L"", L"");
    return Answer(Argv[1], Argc == 3 ? Argv[2] : L"");
}
