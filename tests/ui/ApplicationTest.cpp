#include "Application.h"
#include "Globals.h"
#include "Platform.h"
#include "UiTestHelpers.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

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

/// AnswerCommandLine on brimfall --seed Text: its answer, and the seed it leaves for the runs
/// (which starts out as Before).
std::pair<std::optional<int>, std::optional<std::uint64_t>> AnswerSeed(
    const char* Text, std::optional<std::uint64_t> Before = std::nullopt) {
    QByteArray Program("brimfall"), Option("--seed"), Value(Text);
    char* Argv[] = {Program.data(), Option.data(), Value.data(), nullptr};
    const std::optional<std::uint64_t> Saved = RunSeed;
    RunSeed = Before;
    const std::optional<int> Answer = TApplication::AnswerCommandLine(3, Argv);
    const std::optional<std::uint64_t> Seed = RunSeed;
    RunSeed = Saved;
    return {Answer, Seed};
}

TEST(Application, KeepsTheSeedGivenExactly) {
    // The program goes on (no answer) with the very seed typed, the largest included, which a
    // double would round.
    EXPECT_EQ(AnswerSeed("18446744073709551615"),
              std::make_pair(std::optional<int>(), std::optional<std::uint64_t>(UINT64_MAX)));
    EXPECT_EQ(AnswerSeed("9007199254740993"),
              std::make_pair(std::optional<int>(),
                             std::optional<std::uint64_t>(9007199254740993u)));
    EXPECT_EQ(AnswerSeed("007"),
              std::make_pair(std::optional<int>(), std::optional<std::uint64_t>(7)));
    // A seed refused ends the program with status 2 and leaves none for the runs.
    EXPECT_EQ(AnswerSeed("+7"), std::make_pair(std::optional<int>(2),
                                               std::optional<std::uint64_t>()));
    EXPECT_EQ(AnswerSeed("18446744073709551616", 5),
              std::make_pair(std::optional<int>(2), std::optional<std::uint64_t>(5)));
}

// What Qt 6.8 writes when a text input leaves a window the program has just closed (on GNOME,
// every run that ends), word for word: a false alarm, kept from standard error.
const QString LeftClosedSurface = QStringLiteral(
    "virtual void QtWaylandClient::QWaylandTextInputv3::zwp_text_input_v3_leave(wl_surface*) "
    "Got leave event for surface 0x0 focused surface 0x50800012c0a0");

TEST(Application, SilencesQtsFalseAlarmOfATextInputLeavingAClosedWindow) {
    EXPECT_TRUE(IsFalseQtAlarm(QtWarningMsg, "qt.qpa.wayland.textinput", LeftClosedSurface));
}

TEST(Application, PassesOnEveryOtherMessageOfQts) {
    // A leave naming another live surface than the focused one says something is wrong.
    EXPECT_FALSE(IsFalseQtAlarm(
        QtWarningMsg, "qt.qpa.wayland.textinput",
        QStringLiteral("virtual void QtWaylandClient::QWaylandTextInputv3::zwp_text_input_v3_"
                       "leave(wl_surface*) Got leave event for surface 0x50800013c6a0 focused "
                       "surface 0x50800012c0a0")));
    EXPECT_FALSE(IsFalseQtAlarm(QtWarningMsg, "qt.qpa.wayland", LeftClosedSurface));
    EXPECT_FALSE(IsFalseQtAlarm(QtWarningMsg, nullptr, LeftClosedSurface));
    EXPECT_FALSE(IsFalseQtAlarm(QtCriticalMsg, "qt.qpa.wayland.textinput", LeftClosedSurface));
    EXPECT_FALSE(IsFalseQtAlarm(
        QtWarningMsg, "qt.qpa.wayland.textinput",
        QStringLiteral("virtual void QtWaylandClient::QWaylandTextInputv3::zwp_text_input_v3_"
                       "done(uint32_t) 7 Surface is not enabled yet")));
}

} // namespace
