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
