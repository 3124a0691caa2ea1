/*
 * Drives a TIntegerEdit with simulated keys, pasted texts and assigned texts, and checks the
 * resulting text, caret, selection and Changed signals. Tests build TField objects, whose
 * constructor sets the bounds and length limit before any text arrives and then logs the text at
 * each signal. Tables feed the parameterized tests, and single tests cover sequences whose
 * intermediate states matter. Two states reach beyond one field: the clipboard, which tests fill
 * before relying on it, and the select-on-release mark, which the edits share.
 */
#include "IntegerEdit.h"
#include "UiTestHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
// QLineEdit's own default: no practical limit.
constexpr int NoLimit = 32767;

/// An edit set up as the dialog's radius field is, or with the given bounds and length.
struct TField {
    // The parameters run Max, MaxLength, Min, unlike the Min, Max, MaxLength of TStepCase. All are
    // integers, so a swap would compile unnoticed.
    explicit TField(std::int32_t Max = 999, int MaxLength = 3, std::int32_t Min = 1) {
        Edit.Min = Min;
        Edit.Max = Max;
        Edit.setMaxLength(MaxLength);
        // The lambda holds this, so the field has to stay where it was built. It also logs changes
        // raised by a test's own setText, which is why some tests clear Changes first.
        QObject::connect(&Edit, &TIntegerEdit::Changed, [this] { Changes << Edit.text(); });
    }
    TIntegerEdit Edit;
    /// The text at each Changed signal.
    QStringList Changes;
};

// ---- Up and Down ------------------------------------------------------------------------------

struct TStepCase {
    // Becomes the end of the test's name in GoogleTest, which accepts letters, digits and
    // underscores there and needs each name to be unique within the table.
    const char* Name;
    std::int32_t Min, Max;
    int MaxLength;
    const char* Start;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Expected;
    bool SelectedOnRelease;
};

class StepTest : public ::testing::TestWithParam<TStepCase> {};

TEST_P(StepTest, StepsWithinTheBoundsAndSelectsOnRelease) {
    const TStepCase& C = GetParam();
    TField F(C.Max, C.MaxLength, C.Min);
    F.Edit.setText(QString::fromLatin1(C.Start));
    // The assigned text must survive as it is, even below Min: the cases starting at 0 and -5
    // depend on it.
    ASSERT_EQ(F.Edit.text(), QString::fromLatin1(C.Start));

    QTest::keyPress(&F.Edit, C.Key, C.Modifiers);
    EXPECT_EQ(F.Edit.text(), QString::fromLatin1(C.Expected));
    EXPECT_FALSE(F.Edit.hasSelectedText()) << "selected before the release";

    QTest::keyRelease(&F.Edit, C.Key, C.Modifiers);
    EXPECT_EQ(F.Edit.text(), QString::fromLatin1(C.Expected));
    if (C.SelectedOnRelease)
        EXPECT_EQ(F.Edit.selectedText(), F.Edit.text());
    else
        EXPECT_FALSE(F.Edit.hasSelectedText());
}

// A step down from 0 would give -1 and is raised to 1. A step up is held only to Max, so -5 goes
// to -4 although Min is 1. At 2147483647 and -2147483648 the next value does not fit in 32 bits,
// and the expected results are Max and Min, not a wrapped number. An empty field has no value to
// step, so nothing is selected.
const TStepCase StepCases[] = {
    {"UpInside", 1, 999, 3, "5", Qt::Key_Up, Qt::NoModifier, "6", true},
    {"UpAtMaxInAFullField", 1, 999, 3, "999", Qt::Key_Up, Qt::NoModifier, "999", true},
    {"UpAtMaxWithRoomForAnotherDigit", 1, 999, 4, "999", Qt::Key_Up, Qt::NoModifier, "999", true},
    {"UpToMax", 1, 999, 3, "998", Qt::Key_Up, Qt::NoModifier, "999", true},
    {"DownInside", 1, 999, 3, "5", Qt::Key_Down, Qt::NoModifier, "4", true},
    {"DownAtMin", 1, 999, 3, "1", Qt::Key_Down, Qt::NoModifier, "1", true},
    {"DownFromZeroRaisedToMin", 1, 999, 3, "0", Qt::Key_Down, Qt::NoModifier, "1", true},
    {"DownFromNegativeRaisedToMin", 1, 999, 3, "-5", Qt::Key_Down, Qt::NoModifier, "1", true},
    {"UpFromNegativeStaysBelowMin", 1, 999, 3, "-5", Qt::Key_Up, Qt::NoModifier, "-4", true},
    {"UpOnEmpty", 1, 999, 3, "", Qt::Key_Up, Qt::NoModifier, "", false},
    {"DownOnEmpty", 1, 999, 3, "", Qt::Key_Down, Qt::NoModifier, "", false},
    {"ShiftUp", 1, 999, 3, "5", Qt::Key_Up, Qt::ShiftModifier, "6", true},
    {"CtrlDown", 1, 999, 3, "5", Qt::Key_Down, Qt::ControlModifier, "4", true},
    {"UpAtLargeMax", 1, 100000, 6, "100000", Qt::Key_Up, Qt::NoModifier, "100000", true},
    {"UpToLargeMax", 1, 100000, 6, "99999", Qt::Key_Up, Qt::NoModifier, "100000", true},
    {"UpAtLargestInteger", 1, Int32Max, NoLimit, "2147483647", Qt::Key_Up, Qt::NoModifier,
     "2147483647", true},
    {"DownAtSmallestInteger", 1, 999, NoLimit, "-2147483648", Qt::Key_Down, Qt::NoModifier, "1",
     true},
};

INSTANTIATE_TEST_SUITE_P(Keys, StepTest, ::testing::ValuesIn(StepCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Step, TheNextDigitReplacesTheSteppedValue) {
    TField F;
    F.Edit.setText(QStringLiteral("5"));
    // A click is a press and a release, so the 6 is already selected when the 3 arrives; otherwise
    // the 3 would join it instead of replacing it.
    QTest::keyClick(&F.Edit, Qt::Key_Up);
    ASSERT_EQ(F.Edit.selectedText(), QStringLiteral("6"));

    QTest::keyClicks(&F.Edit, QStringLiteral("3"));

    EXPECT_EQ(F.Edit.text(), QStringLiteral("3"));
}

TEST(Step, TheSelectionOnReleaseIsSharedByEveryEdit) {
    TField Stepped, Other;
    Stepped.Edit.setText(QStringLiteral("5"));
    Other.Edit.setText(QStringLiteral("12"));

    // A step in one edit, then a release that reaches the other before any other key press.
    QTest::keyPress(&Stepped.Edit, Qt::Key_Up);
    // Other had no key press of its own, yet the release selects its whole text, so the mark does
    // not belong to one edit.
    QTest::keyRelease(&Other.Edit, Qt::Key_Up);
    EXPECT_EQ(Other.Edit.selectedText(), QStringLiteral("12"));
    EXPECT_EQ(Other.Edit.text(), QStringLiteral("12"));

    // Any key press, in any edit, ends it.
    Other.Edit.deselect();
    // Up sets the mark again and End takes it away, so the release selects nothing. The deselect
    // above is needed because Other is still selected from the first part.
    QTest::keyPress(&Stepped.Edit, Qt::Key_Up);
    QTest::keyPress(&Stepped.Edit, Qt::Key_End);
    QTest::keyRelease(&Other.Edit, Qt::Key_End);
    EXPECT_FALSE(Other.Edit.hasSelectedText());
}

TEST(Step, CaretKeysMoveTheCaretAndSelectNothing) {
    TField F;
    F.Edit.setText(QStringLiteral("123"));
    ASSERT_EQ(F.Edit.cursorPosition(), 3);
    const struct {
        Qt::Key Key;
        int Caret;
    } Steps[] = {{Qt::Key_Left, 2}, {Qt::Key_Home, 0}, {Qt::Key_Right, 1}, {Qt::Key_End, 3}};

    for (const auto& Step : Steps) {
        SCOPED_TRACE(Step.Key);
        QTest::keyClick(&F.Edit, Step.Key);
        EXPECT_EQ(F.Edit.cursorPosition(), Step.Caret);
        EXPECT_EQ(F.Edit.text(), QStringLiteral("123"));
        EXPECT_FALSE(F.Edit.hasSelectedText());
    }
}

// ---- Typing -----------------------------------------------------------------------------------

struct TTypeCase {
    const char* Name;
    std::int32_t Max;
    int MaxLength;
    const char* Start;
    const char* Typed;
    const char* Expected;
};

class TypeTest : public ::testing::TestWithParam<TTypeCase> {};

/// Types Text key by key, as a keyboard does: a character beyond Latin-1 comes with the key
/// code of its own (upper-case) code point, as keyboard layouts deliver one.
void Type(QWidget& Widget, const QString& Text) {
    for (const QChar Character : Text) {
        if (Character.unicode() < 0x80)
            QTest::keyClick(&Widget, Character.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, &Widget, Qt::Key(Character.toUpper().unicode()),
                                QString(Character), Qt::NoModifier);
    }
}

TEST_P(TypeTest, KeepsOnlyWhatMayBeTyped) {
    const TTypeCase& C = GetParam();
    TField F(C.Max, C.MaxLength);
    F.Edit.setText(QString::fromUtf8(C.Start));

    Type(F.Edit, QString::fromUtf8(C.Typed));

    EXPECT_EQ(F.Edit.text(), QString::fromUtf8(C.Expected));
}

// The text is judged after each key: 0 stays alone, but a 5 after it makes 05, which becomes 5.
// With length 4, 1000 is lowered to 999; with length 3 the fourth digit of 1234 does not get in. A
// decimal point does get in, and since 4. is no integer the field falls back to Min.
const TTypeCase TypeCases[] = {
    {"Digits", 999, 3, "", "123", "123"},
    {"AboveMaxLoweredToMax", 999, 4, "", "1000", "999"},
    {"ZeroStays", 999, 3, "", "0", "0"},
    {"LeadingZeroDropped", 999, 3, "", "05", "5"},
    {"DecimalPointGivesMin", 999, 3, "", "4.", "1"},
    {"LettersNeverArrive", 999, 3, "5", "abcXYZ", "5"},
    {"SignsSpaceAndHexPrefixNeverArrive", 999, 3, "5", "-+ $x", "5"},
    {"LengthLimit", 999, 3, "", "1234", "123"},
    {"LargeMaxField", 100000, 6, "", "250000", "100000"},
    // Digits of other scripts are no decimal digits here, whatever Unicode calls them.
    {"ArabicIndicThreeNeverArrives", 999, 3, "5", "\u0663", "5"},
    {"DevanagariSevenNeverArrives", 999, 3, "5", "\u096d", "5"},
    {"FullWidthOneNeverArrives", 999, 3, "5", "\uff11", "5"},
    {"SuperscriptTwoNeverArrives", 999, 3, "5", "\u00b2", "5"},
};

INSTANTIATE_TEST_SUITE_P(Texts, TypeTest, ::testing::ValuesIn(TypeCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Type, AFourthDigitAboveMaxTurnsIntoMax) {
    TField F(999, 4);
    const char* After[] = {"1", "10", "100", "999"};
    for (int I = 0; I < 4; ++I) {
        QTest::keyClicks(&F.Edit, QStringLiteral("1000").mid(I, 1));
        EXPECT_EQ(F.Edit.text(), QString::fromLatin1(After[I])) << "after digit " << I + 1;
    }
}

// The zero makes 012 with the caret at 1, and dropping it must move the caret back to 0. Otherwise
// the 3 would land after the 1 and give 132, not 312.
TEST(Type, ALeadingZeroKeepsTheCaretBeforeTheDigits) {
    TField F;
    F.Edit.setText(QStringLiteral("12"));
    QTest::keyClick(&F.Edit, Qt::Key_Home);

    QTest::keyClicks(&F.Edit, QStringLiteral("0"));
    EXPECT_EQ(F.Edit.text(), QStringLiteral("12"));
    EXPECT_EQ(F.Edit.cursorPosition(), 0);

    QTest::keyClicks(&F.Edit, QStringLiteral("3"));
    EXPECT_EQ(F.Edit.text(), QStringLiteral("312"));
}

TEST(Type, BackspaceCanEmptyTheFieldWithoutAChange) {
    TField F;
    F.Edit.setText(QStringLiteral("12"));
    F.Changes.clear();

    QTest::keyClick(&F.Edit, Qt::Key_Backspace);
    EXPECT_EQ(F.Edit.text(), QStringLiteral("1"));
    ASSERT_FALSE(F.Changes.isEmpty());
    // Only the difference counts: the first Backspace raised a change for 1, and the second, which
    // empties the field, must add none.
    const qsizetype ChangesForOne = F.Changes.size();

    QTest::keyClick(&F.Edit, Qt::Key_Backspace);
    EXPECT_EQ(F.Edit.text(), QString());
    EXPECT_EQ(F.Changes.size(), ChangesForOne);
}

struct TShortcutCase {
    const char* Name;
    Qt::Key Key;
    // Copy and cut need a selection to have an effect, while select all shows one only when
    // nothing is selected yet. Paste is tried both ways.
    bool AllSelected;
};

class ShortcutTest : public ::testing::TestWithParam<TShortcutCase> {};

TEST_P(ShortcutTest, ClipboardAndEditingShortcutsDoNothing) {
    const TShortcutCase& C = GetParam();
    TField F;
    F.Edit.setText(QStringLiteral("4"));
    QTest::keyClicks(&F.Edit, QStringLiteral("2")); // typed, so there is something to undo
    ASSERT_EQ(F.Edit.text(), QStringLiteral("42"));
    if (C.AllSelected)
        F.Edit.selectAll();
    // The 7 differs from the field's 42, so a copy or cut would show in the clipboard and a paste
    // in the field.
    QGuiApplication::clipboard()->setText(QStringLiteral("7"));

    QTest::keyClick(&F.Edit, C.Key, Qt::ControlModifier);

    EXPECT_EQ(F.Edit.text(), QStringLiteral("42"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("7"));
    EXPECT_EQ(F.Edit.hasSelectedText(), C.AllSelected);
}

const TShortcutCase ShortcutCases[] = {
    {"CtrlC", Qt::Key_C, true},
    {"CtrlX", Qt::Key_X, true},
    {"CtrlVOverSelection", Qt::Key_V, true},
    {"CtrlV", Qt::Key_V, false},
    {"CtrlZ", Qt::Key_Z, false},
    {"CtrlA", Qt::Key_A, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, ShortcutTest, ::testing::ValuesIn(ShortcutCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Pasted and assigned texts ----------------------------------------------------------------

struct TPasteCase {
    const char* Name;
    std::int32_t Max;
    int MaxLength;
    const char* Pasted;
    const char* Expected;
};

class PasteTest : public ::testing::TestWithParam<TPasteCase> {};

TEST_P(PasteTest, RewritesThePastedTextCanonically) {
    const TPasteCase& C = GetParam();
    TField F(C.Max, C.MaxLength);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(C.Pasted));

    // Called directly because Ctrl+V has no effect in this edit. Pasted text does not come as key
    // presses, so signs, spaces and letters can arrive.
    F.Edit.paste();

    const QString Expected = QString::fromLatin1(C.Expected);
    EXPECT_EQ(F.Edit.text(), Expected);
    // Whoever listens to the change only ever sees the canonical text.
    ASSERT_FALSE(F.Changes.isEmpty());
    for (const QString& Seen : F.Changes)
        EXPECT_EQ(Seen, Expected);
}

// A text that reads as a 32-bit integer is rewritten in decimal and lowered to Max, but not raised
// to Min: $FFFFFFFF reads as -1 and stays. Other texts become Min, so 2147483647 gives 999 while
// 2147483648 gives 1. The length limit cuts first: 9999999 becomes 999999 and then 100000.
const TPasteCase PasteCases[] = {
    {"LeadingZeros", 999, 3, "007", "7"},
    {"PlusSign", 999, 3, "+5", "5"},
    {"LeadingSpace", 999, 3, " 7", "7"},
    {"Hexadecimal", 999, 3, "$10", "16"},
    {"HexadecimalAllOnesIsMinusOne", 999, NoLimit, "$FFFFFFFF", "-1"},
    {"NegativeStays", 999, 3, "-5", "-5"},
    {"SmallestIntegerStays", 999, NoLimit, "-2147483648", "-2147483648"},
    {"LettersGiveMin", 999, 3, "abc", "1"},
    {"TrailingSpaceGivesMin", 999, 3, "7 ", "1"},
    {"AboveMaxLoweredToMax", 999, 4, "5000", "999"},
    {"LargestIntegerLoweredToMax", 999, NoLimit, "2147483647", "999"},
    {"JustBeyond32BitsGivesMin", 999, NoLimit, "2147483648", "1"},
    {"FarBeyond32BitsGivesMin", 100000, NoLimit, "99999999999", "1"},
    {"CutToTheLengthLimitThenLowered", 100000, 6, "9999999", "100000"},
};

INSTANTIATE_TEST_SUITE_P(Texts, PasteTest, ::testing::ValuesIn(PasteCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Assign, ProgrammaticTextIsMadeCanonical) {
    TField F;
    F.Edit.setText(QStringLiteral("050"));
    EXPECT_EQ(F.Edit.text(), QStringLiteral("50"));
    EXPECT_EQ(F.Changes.last(), QStringLiteral("50"));
}

TEST(Assign, EmptyTextStaysEmptyAndRaisesNoChange) {
    TField F;
    F.Edit.setText(QStringLiteral("5"));
    F.Changes.clear();

    // An empty text is no number either, yet it is not replaced by Min as a pasted abc is. The
    // clear above removes the change logged for 5.
    F.Edit.setText(QString());

    EXPECT_EQ(F.Edit.text(), QString());
    EXPECT_TRUE(F.Changes.isEmpty());
}

} // namespace
