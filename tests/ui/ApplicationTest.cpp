#include "UiTestHelpers.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QEvent::Type ThrowEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

/// An object whose handler for ThrowEvent fails, as any event handler of the program might.
class TThrowingObject : public QObject {
public:
    bool event(QEvent* Event) override {
        if (Event->type() == ThrowEvent) {
            ++Handled;
            throw std::runtime_error("boom");
        }
        return QObject::event(Event);
    }
    int Handled = 0;
};

TEST(Application, IsNamedBrimfall) {
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Brimfall"));
}

TEST(Application, ShowsAnExceptionFromAnEventHandlerAndGoesOn) {
    TThrowingObject Receiver;
    TBoxAnswerer Answerer;

    QEvent Event(ThrowEvent);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&Receiver, &Event));

    EXPECT_EQ(Receiver.Handled, 1);
    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Text, QStringLiteral("boom."));
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Title, QStringLiteral("Brimfall"));
}

TEST(Application, AnExceptionFromAPostedEventDoesNotEndTheEventLoop) {
    TThrowingObject Receiver;
    TBoxAnswerer Answerer;
    QCoreApplication::postEvent(&Receiver, new QEvent(ThrowEvent));
    QCoreApplication::postEvent(&Receiver, new QEvent(ThrowEvent));

    EXPECT_NO_THROW(QCoreApplication::sendPostedEvents(&Receiver, ThrowEvent));

    EXPECT_EQ(Receiver.Handled, 2);
    ASSERT_EQ(Answerer.Seen().size(), 2u);
    EXPECT_EQ(Answerer.Seen().back().Text, QStringLiteral("boom."));
}

} // namespace
