// The integer edit control on arbitrary pasted texts: whatever arrives, the field ends up empty or
// holding the canonical decimal text of a value no greater than its upper bound, within its length
// limit; the arrow keys keep it so.
//
// Leak detection: the application object and Qt's caches live until the process exits and stay
// reachable, so the leak checker does not count them; what Qt's system libraries keep is
// suppressed as in the widget tests (tests/lsan.supp).

#include "IntText.h"
#include "IntegerEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct TFieldSetup {
    const char* Name;
    std::int32_t Max;
    int MaxLength;
};

// The dialog's two fields.
constexpr TFieldSetup Setups[] = {{"radius", 999, 3}, {"mass", 100000, 6}};

TIntegerEdit* Fields[2] = {};

void Check(const TIntegerEdit& Field, const char* Name, const char* After) {
    const QString Text = Field.text();
    if (Text.size() > Field.maxLength()) {
        std::fprintf(stderr, "fuzz_integeredit: %s field longer than its limit after %s: '%s'\n",
                     Name, After, qPrintable(Text));
        std::abort();
    }
    if (Text.isEmpty())
        return;
    std::int32_t Value = 0;
    if (!TryStrToInt(Text.toStdString(), Value) || Value > Field.Max ||
        Text != QString::fromStdString(IntToStr(Value))) {
        std::fprintf(stderr, "fuzz_integeredit: %s field holds '%s' after %s\n", Name,
                     qPrintable(Text), After);
        std::abort();
    }
}

void Step(TIntegerEdit& Field, Qt::Key Key) {
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(&Field, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier);
    QApplication::sendEvent(&Field, &Release);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fuzzer's own arguments stay away from Qt, which would take out the ones it knows.
    static int Argc = 1;
    static char Name[] = "fuzz_integeredit";
    static char* Argv[] = {Name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(Argc, Argv);
    for (int I = 0; I < 2; ++I) {
        Fields[I] = new TIntegerEdit;
        Fields[I]->Min = 1;
        Fields[I]->Max = Setups[I].Max;
        Fields[I]->setMaxLength(Setups[I].MaxLength);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // Invalid UTF-8 turns into replacement characters, as a paste of foreign bytes would.
    const QString Pasted =
        QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    for (int I = 0; I < 2; ++I) {
        TIntegerEdit& Field = *Fields[I];
        Field.clear();
        Field.insert(Pasted);
        Check(Field, Setups[I].Name, "the paste");
        Step(Field, Qt::Key_Up);
        Check(Field, Setups[I].Name, "Up");
        Step(Field, Qt::Key_Down);
        Step(Field, Qt::Key_Down);
        Check(Field, Setups[I].Name, "Down");
    }
    return 0;
}
