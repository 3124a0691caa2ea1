#pragma once

#include <QString>

#include <exception>

class QWidget;

/// The text an error box shows for Message: a full stop is added unless the message is empty or
/// already ends in a character that sorts at or before '.' (such as '.', ',', ')', '!' or a space).
QString ErrorBoxText(const QString& Message);

/// Shows Message in the program's error box: caption the application's name, stop icon, OK.
/// Returns when the user has dismissed it.
void ShowErrorBox(const QString& Message);

/// Reports an exception that escaped an event handler; the program then goes on.
void ShowException(const std::exception& E);

/// Runs Handler and reports any exception it throws through the error box, so that no exception
/// ever unwinds through Qt's event dispatch.
template <typename F> void ReportingExceptions(F&& Handler) {
    try {
        Handler();
    } catch (const std::exception& E) {
        ShowException(E);
    }
}
