#pragma once

#include <QApplication>

#include <memory>
#include <optional>

/// The application object. Exceptions must never cross Qt's event loop: any that escapes an
/// event handler is caught here and shown in the error box, and the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& Argc, char** Argv);

    /// Answers the command line before any window opens: --help and --version print their
    /// answer on standard output (status 0), anything else an error line on standard error
    /// (status 2). Empty when the command line asks for nothing and the dialog should start.
    static std::optional<int> AnswerCommandLine(int Argc, char** Argv);

    /// The application, connected to the display. Without a display to connect to, it prints
    /// one line naming the cause and ends the program with status 1, where Qt would abort.
    static std::unique_ptr<TApplication> Start(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};

/// Whether a message Qt logs is a false alarm, which the program does not pass on to standard
/// error: Qt 6.8's warning that a text input left a surface it calls null. The compositor names
/// the surface of a window the program has just closed, whose object Qt has already let go of,
/// so that it arrives as null; that is how a closed window that had the keyboard ends, and
/// later versions of Qt take it so, without a word.
bool IsFalseQtAlarm(QtMsgType Type, const char* Category, const QString& Text);
