/*
 * Shows messages and exception texts in a modal box that holds the caller until dismissed.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

QString ErrorBoxText(const QString& Message) {
    // back() needs a character, hence the empty test first; "at least 1" gains a stop.
    if (!Message.isEmpty() && Message.back() > QLatin1Char('.'))
        return Message + QLatin1Char('.');
    return Message;
}

void ShowErrorBox(const QString& Message) {
    QMessageBox Box(QMessageBox::Critical, QApplication::applicationName(), ErrorBoxText(Message),
                    QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

void ShowException(const std::exception& E) {
    ShowErrorBox(QString::fromUtf8(E.what()));
}
