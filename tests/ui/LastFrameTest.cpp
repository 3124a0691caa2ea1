#include "LastFrame.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

/// Counts the update requests that reach a window.
class TUpdateRequests : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::UpdateRequest)
            ++Count;
        return false;
    }
};

/// Eats every update request of a window: one whose frames are never answered.
class TNoAnswer : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        return Event->type() == QEvent::UpdateRequest;
    }
};

TEST(AfterLastFrame, DoneOnceOnTheNextUpdateRequestWhichTheWindowDoesNotDraw) {
    QWidget Window;
    Window.setGeometry(0, 0, 200, 100);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QCoreApplication::processEvents();
    TUpdateRequests Reached;
    Window.windowHandle()->installEventFilter(&Reached);

    int Done = 0;
    AfterLastFrame(Window, [&] { ++Done; });
    EXPECT_EQ(Done, 0) << "Done comes from the event loop, not from the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Done > 0; }, 1000));
    EXPECT_EQ(Reached.Count, 0) << "the update request went on to the window";

    // Nothing more: neither the limit nor a later update request calls Done again.
    QTest::qWait(400);
    Window.windowHandle()->requestUpdate();
    QTest::qWait(50);
    EXPECT_EQ(Done, 1);
}

TEST(AfterLastFrame, DoneAfterTheLimitWhenNoAnswerComes) {
    QWidget Window;
    Window.setGeometry(0, 0, 200, 100);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    TNoAnswer Silent;

    int Done = 0;
    QElapsedTimer Clock;
    Clock.start();
    const auto CountDone = [&] {
        ++Done;
    };
    AfterLastFrame(Window, CountDone, 300);
    // Installed after AfterLastFrame's own filter, so that it sees the requests first.
    Window.windowHandle()->installEventFilter(&Silent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Done > 0; }, 2000));
    EXPECT_GE(Clock.elapsed(), 300);
    QTest::qWait(100);
    EXPECT_EQ(Done, 1);
}

// A window never shown has no frame to wait for: Done comes at once, but from the event loop,
// so that a caller may go on as after any other wait.
TEST(AfterLastFrame, DoneFromTheEventLoopForAWindowNeverShown) {
    QWidget Window;
    ASSERT_EQ(Window.windowHandle(), nullptr);

    int Done = 0;
    AfterLastFrame(Window, [&] { ++Done; });
    EXPECT_EQ(Done, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Done > 0; }, 1000));
    QTest::qWait(50);
    EXPECT_EQ(Done, 1);
}

} // namespace
