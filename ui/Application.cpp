#include "Application.h"

#include "ErrorBox.h"
#include "Globals.h"
#include "IntText.h"
#include "Platform.h"
#include "StartUp.h"

#include <QCommandLineParser>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

constexpr char ProgramName[] = "brimfall";

// Qt's own options, read by the application object as it starts: those with a value, then the
// switches. A session manager restarts a program with -session, for one.
constexpr const char* QtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr const char* QtSwitches[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

void PrintLine(const QString& Line, bool Error) {
    ShowCommandLineAnswer(Line + QLatin1Char('\n'), Error);
}

/// What the environment says about the display, for the line that tells why none was reached.
QString DisplayVariables() {
    QStringList Said;
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        Said << (qEnvironmentVariableIsSet(Name)
                     ? QStringLiteral("%1=\"%2\"")
                           .arg(QLatin1String(Name), qEnvironmentVariable(Name))
                     : QStringLiteral("%1 not set").arg(QLatin1String(Name)));
    }
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        Said << QStringLiteral("QT_QPA_PLATFORM=\"%1\"")
                    .arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
    return Said.join(QStringLiteral(", "));
}

[[noreturn]] void EndWithoutDisplay(const QString& Cause) {
    PrintLine(QStringLiteral("%1: %2").arg(QLatin1String(ProgramName), Cause), true);
    // Qt is half way through its start and would abort: leave before any clean-up runs into it.
    std::_Exit(1);
}

/// A message Qt logged while the application connected to the display.
struct THeldMessage {
    QtMsgType Type;
    QByteArray Category;
    QByteArray File;
    QByteArray Function;
    int Line;
    QString Text;
};

// Qt's messages are held back while the application connects to the display. When no platform
// plugin can connect, Qt ends with a fatal message, an abort and a core dump; the handler ends
// the program instead, with one line naming the cause. When the connection succeeds, the held
// messages are passed on as they came.
std::mutex HeldLock;
QList<THeldMessage> Held;

/// The clearest cause among the held messages: the platform plugin's own complaint (such as
/// "could not connect to display :1"), before the plugin loader's, before Qt's final word.
/// Messages of the default category come from elsewhere in Qt and name no cause.
QString FailureCause(const QString& FinalWord) {
    for (const bool FromLoader : {false, true}) {
        for (const THeldMessage& Message : Held) {
            if (Message.Category != "default" &&
                (Message.Category == "qt.qpa.plugin") == FromLoader)
                return Message.Text.trimmed();
        }
    }
    return FinalWord.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void HoldMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    const std::lock_guard Guard(HeldLock);
    if (Type == QtFatalMsg) {
        EndWithoutDisplay(QStringLiteral("cannot open a window: %1 (%2)")
                              .arg(FailureCause(Text), DisplayVariables()));
    }
    Held.append({Type, Context.category, Context.file, Context.function, Context.line, Text});
}

/// Where Qt's messages went before the program's filter (PassOnQtMessage) was put in front:
/// Qt's own handler, which writes them to standard error.
QtMessageHandler PassedOnTo = nullptr;

/// Passes Qt's messages on, but for its false alarms (IsFalseQtAlarm).
void PassOnQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (IsFalseQtAlarm(Type, Context.category, Text))
        return;
    if (PassedOnTo)
        PassedOnTo(Type, Context, Text);
}

} // namespace

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    setApplicationName(QStringLiteral("Brimfall"));
    setApplicationVersion(QStringLiteral(BRIMFALL_VERSION));
    setDesktopFileName(QStringLiteral("org.brimfall.brimfall"));
}

namespace {

/// The program's own options.
struct TOptions {
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and end.")};
    QCommandLineOption Version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and end.")};
    QCommandLineOption Seed{
        QStringLiteral("seed"),
        QStringLiteral("Start every run from the random generator seeded with <N>, so that the "
                       "same seed, field and options give the same run."),
        QStringLiteral("N")};
};

/// Gives Parser the program's options, and Qt's, which go on to Qt: they are accepted here,
/// not listed, and spelt as Qt spells them: -platform as one word, not -p -l -a...
void AddOptions(QCommandLineParser& Parser, const TOptions& Options) {
    Parser.setApplicationDescription(
        QStringLiteral("A particle in a two-dimensional force field, full screen and in real "
                       "time.\nThe Parameters dialog picks the field and the options; Start "
                       "runs the simulation.\nThe keys are listed in brimfall(1)."));
    Parser.addOption(Options.Help);
    Parser.addOption(Options.Version);
    Parser.addOption(Options.Seed);
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* Name : QtValueOptions) {
        QCommandLineOption Option(QLatin1String(Name), QString(), QStringLiteral("value"));
        Option.setFlags(QCommandLineOption::HiddenFromHelp);
        Parser.addOption(Option);
    }
    for (const char* Name : QtSwitches) {
        QCommandLineOption Option{QLatin1String(Name)};
        Option.setFlags(QCommandLineOption::HiddenFromHelp);
        Parser.addOption(Option);
    }
}

QStringList ArgumentList(int Argc, char** Argv) {
    QStringList Arguments;
    for (int I = 0; I < Argc; ++I)
        Arguments << QString::fromLocal8Bit(Argv[I]);
    if (Arguments.isEmpty())
        Arguments << QLatin1String(ProgramName);
    return Arguments;
}

/// What is wrong with Arguments, empty when nothing is; a seed they give is kept in RunSeed.
QString ParseArguments(QCommandLineParser& Parser, const TOptions& Options,
                       const QStringList& Arguments) {
    if (!Parser.parse(Arguments))
        return Parser.errorText();
    if (!Parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(Parser.positionalArguments()[0]);
    if (Parser.isSet(Options.Seed)) {
        const QString Text = Parser.value(Options.Seed);
        std::uint64_t Value = 0;
        if (!TryParseSeed(Text.toStdString(), Value))
            return QStringLiteral("Invalid seed '%1': a whole number from 0 to %2, in decimal "
                                  "digits alone, is needed.")
                .arg(Text)
                .arg(std::numeric_limits<std::uint64_t>::max());
        RunSeed = Value;
    }
    return QString();
}

} // namespace

std::optional<int> TApplication::AnswerCommandLine(int Argc, char** Argv) {
    QCommandLineParser Parser;
    const TOptions Options;
    AddOptions(Parser, Options);
    const QString Error = ParseArguments(Parser, Options, ArgumentList(Argc, Argv));
    if (!Error.isEmpty()) {
        PrintLine(QStringLiteral("%1: %2 See '%1 --help'.").arg(QLatin1String(ProgramName), Error),
                  true);
        return 2;
    }
    if (Parser.isSet(Options.Help)) {
        // Qt names the program by an unknown path before an application object exists; the
        // rest of its help stands as it is.
        const QString Rest = Parser.helpText().section(QLatin1Char('\n'), 1);
        ShowCommandLineAnswer(
            QStringLiteral("Usage: %1 [options]\n%2").arg(QLatin1String(ProgramName), Rest), false);
        return 0;
    }
    if (Parser.isSet(Options.Version)) {
        PrintLine(QStringLiteral("Brimfall %1").arg(QStringLiteral(BRIMFALL_VERSION)), false);
        return 0;
    }
    return std::nullopt;
}

std::unique_ptr<TApplication> TApplication::Start(int& Argc, char** Argv) {
    // Qt's default platforms need a display server: say so plainly when none is named. A
    // platform chosen in QT_QPA_PLATFORM or by Qt's options (offscreen, for one) may need none.
    const bool QtOptions = Argc > 1;
    if (DefaultPlatformNeedsDisplay() && !QtOptions &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) {
        EndWithoutDisplay(QStringLiteral(
            "no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set"));
    }
    const QtMessageHandler Previous = qInstallMessageHandler(HoldMessage);
    auto App = std::make_unique<TApplication>(Argc, Argv);
    // From now on Qt's messages go where they went before, but for its false alarms. Set
    // before the filter is, for the messages of Qt's other threads.
    PassedOnTo = Previous;
    qInstallMessageHandler(PassOnQtMessage);

    QList<THeldMessage> Passed;
    {
        const std::lock_guard Guard(HeldLock);
        Passed.swap(Held);
    }
    for (const THeldMessage& Message : Passed) {
        const QMessageLogContext Context(Message.File.constData(), Message.Line,
                                         Message.Function.constData(),
                                         Message.Category.constData());
        qt_message_output(Message.Type, Context, Message.Text);
    }
    return App;
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        BeforeEventDelivery(Receiver, Event);
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        ShowException(E);
    }
    return false;
}
