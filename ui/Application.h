#pragma once

#include <QApplication>

/// The application object. Exceptions must never cross Qt's event loop: any that escapes an
/// event handler is caught here and shown in the error box, and the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};
