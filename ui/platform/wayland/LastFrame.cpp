#include "LastFrame.h"

#include "PlatformName.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

/// Waits on one window for its next update request, or for the limit, then calls Done once.
class TLastFrameWait : public QObject {
public:
    TLastFrameWait(QWindow& Window, std::function<void()> Done, int Limit)
        : QObject(&Window), FDone(std::move(Done)) {
        Window.installEventFilter(this);
        QTimer::singleShot(Limit, this, [this] { Finish(); });
        // Granted once the frame callback on its way (if any) has been handled.
        Window.requestUpdate();
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() != QEvent::UpdateRequest || !FDone)
            return false;
        Finish();
        return true;
    }

private:
    void Finish() {
        if (!FDone)
            return;
        const std::function<void()> Done = std::exchange(FDone, nullptr);
        // The update request comes while the thread that handled the answer still holds the
        // window's frame lock; asking for the next update takes that lock, so by the time this
        // returns the thread has let go of the window.
        if (QWindow* Window = qobject_cast<QWindow*>(parent()))
            Window->requestUpdate();
        deleteLater();
        Done();
    }

    std::function<void()> FDone;
};

} // namespace

bool FrameAnswerMayCome(const QWidget& Window) {
    const QWindow* Handle = Window.windowHandle();
    return Handle && Handle->isVisible() && OnWayland();
}

void AfterLastFrame(QWidget& Window, std::function<void()> Done, int Limit) {
    QWindow* Handle = Window.windowHandle();
    if (!Handle) {
        QTimer::singleShot(0, &Window, std::move(Done));
        return;
    }
    new TLastFrameWait(*Handle, std::move(Done), Limit);
}
