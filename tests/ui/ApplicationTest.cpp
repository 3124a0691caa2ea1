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

/// What brimfall --seed Text comes to: the status the program ends with (none: it goes on), and
/// the seed left for the runs.
struct TSeedAnswer {
    std::optional<int> Status;
    std::optional<std::uint64_t> Seed;
};

TSeedAnswer AnswerSeed(const char* Text) {
    QByteArray Program("brimfall"), Option("--seed"), Value(Text);
    char* Argv[] = {Program.data(), Option.data(), Value.data(), nullptr};
    const std::optional<std::uint64_t> Saved = RunSeed;
    RunSeed.reset();
    TSeedAnswer Answer;
    Answer.Status = TApplication::AnswerCommandLine(3, Argv);
    Answer.Seed = RunSeed;
    RunSeed = Saved;
    return Answer;
}

TEST(Application, KeepsTheSeedGivenExactly) {
    // The program goes on with the very seed typed, the largest included, which a double would
    // round; a seed refused ends it with status 2 and leaves none for the runs.
    const struct {
        const char* Text;
        std::optional<int> Status;
        std::optional<std::uint64_t> Seed;
    } Cases[] = {
        {"18446744073709551615", std::nullopt, UINT64_MAX},
        {"9007199254740993", std::nullopt, 9007199254740993u},
        {"007", std::nullopt, 7},
        {"+7", 2, std::nullopt},
        {"18446744073709551616", 2, std::nullopt},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TSeedAnswer Answer = AnswerSeed(C.Text);
        EXPECT_EQ(Answer.Status, C.Status);
        EXPECT_EQ(Answer.Seed, C.Seed);
    }
}

// What Qt 6.8 writes when a text input leaves a window the program has just closed (on GNOME,
// every run that ends), word for word: a false alarm, kept from standard error.
const QString LeftClosedSurface = QStringLiteral(
    "virtual void QtWaylandClient::QWaylandTextInputv3::zwp_text_input_v3_leave(wl_surface*) "
    "Got leave event for surface 0x0 focused surface 0x50800012c0a0");

TEST(Application, SilencesQtsFalseAlarmOfATextInputLeavingAClosedWindow) {
    EXPECT_TRUE(IsFalseQtAlarm(QtWarningMsg, "qt.qpa.wayland.textinput", LeftClosedSurface));
}

// What Qt 6.11 writes, word for word, on a session without a desktop portal: as it registers
// the program with the portal, and as GNOME's and GTK's themes ask it for the colour scheme.
const QString NoPortal = QStringLiteral(
    "Failed to register with host portal QDBusError(\"org.freedesktop.DBus.Error.ServiceUnknown\", "
    "\"The name org.freedesktop.portal.Desktop was not provided by any .service files\")");
const QString NoPortalForTheTheme =
    QStringLiteral("dbus reply error: [ \"org.freedesktop.DBus.Error.ServiceUnknown\" ] \"The name "
                   "org.freedesktop.portal.Desktop was not provided by any .service files\"");

TEST(Application, SilencesQtsFalseAlarmsOfASessionWithoutADesktopPortal) {
    EXPECT_TRUE(IsFalseQtAlarm(QtWarningMsg, "qt.qpa.services", NoPortal));
    EXPECT_TRUE(IsFalseQtAlarm(QtWarningMsg, "qt.qpa.theme.gnome", NoPortalForTheTheme));
}

TEST(Application, PassesOnEveryOtherMessageOfQts) {
    // A portal that is there and refuses the program.
    EXPECT_FALSE(IsFalseQtAlarm(
        QtWarningMsg, "qt.qpa.services",
        QStringLiteral("Failed to register with host portal QDBusError(\"org.freedesktop.portal."
                       "Error.Failed\", \"Could not register app ID: App info not found for "
                       "'org.brimfall.brimfall'\")")));
    // Another service missing, or the portal missing for another part of Qt.
    EXPECT_FALSE(IsFalseQtAlarm(
        QtWarningMsg, "qt.qpa.services",
        QStringLiteral("QDBusError(\"org.freedesktop.DBus.Error.ServiceUnknown\", \"The name "
                       "org.freedesktop.Notifications was not provided by any .service files\")")));
    EXPECT_FALSE(IsFalseQtAlarm(QtWarningMsg, "qt.qpa.wayland", NoPortal));
    EXPECT_FALSE(IsFalseQtAlarm(QtCriticalMsg, "qt.qpa.services", NoPortal));
    EXPECT_FALSE(IsFalseQtAlarm(QtWarningMsg, nullptr, NoPortalForTheTheme));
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
