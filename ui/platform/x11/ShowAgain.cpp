#include "ShowAgain.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

/// How long after the window is shown or activated it is painted once more (ms): past the frame
/// mutter was painting as the window first drew.
constexpr int ShowAgainDelay = 150;

/// Watches one window for being shown or activated, and paints it whole once more a little
/// later.
class TShowAgain : public QObject {
public:
    explicit TShowAgain(QWidget* Window) : QObject(Window), FTimer(this) {
        FTimer.setSingleShot(true);
        FTimer.setInterval(ShowAgainDelay);
        connect(&FTimer, &QTimer::timeout, Window, [Window] { Window->update(); });
        Window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Show || Event->type() == QEvent::WindowActivate)
            FTimer.start();
        return false;
    }

private:
    QTimer FTimer;
};

} // namespace

void ShowAgainAfterShowing(QWidget* Window) {
    new TShowAgain(Window);
}
