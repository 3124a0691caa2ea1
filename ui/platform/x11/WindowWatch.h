#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPointer>
#include <QWidget>

/// Closes a window of ours that another program destroyed on the X server (xdotool windowclose,
/// for one): Qt does not learn of it and would go on counting the window as shown, so that a
/// modal run would never end. The window closes as on a close request.
class TWindowWatch : public QAbstractNativeEventFilter {
public:
    /// Watches Window from now on, until it is deleted.
    static void Watch(QWidget* Window);

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    QList<QPointer<QWidget>> FWatched;
};
