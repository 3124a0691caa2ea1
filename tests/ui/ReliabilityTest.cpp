// The dialog under repeated use and hostile input: many runs ended with Escape leave nothing
// behind, and no text a user can get into the radius and mass fields starts a run with a value
// that makes no sense or takes the program down.

#include "IntText.h"
#include "IntegerEdit.h"
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class Reliability : public ::testing::Test {
protected:
    void ShowActive() {
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    }

    TparamFrm Dlg;
};

// ---- Many runs --------------------------------------------------------------------------------

TEST_F(Reliability, TwoHundredRunsEndedWithEscapeLeaveNothingBehind) {
    ShowActive();
    const qsizetype ChildrenBefore = Dlg.findChildren<QObject*>().size();
    constexpr int Cycles = 200;

    int Shown = 0;
    int StillOpenAfterEscape = 0;
    for (int Cycle = 0; Cycle < Cycles; ++Cycle) {
        TRunCloser Closer;
        Closer.OnWindow = [&](TmainFrm& Run) {
            ++Shown;
            // As a user ends a run: the Escape key in the simulation window.
            QTest::keyClick(&Run, Qt::Key_Escape);
            if (Run.isVisible())
                ++StillOpenAfterEscape;
        };
        Dlg.btnOK->click();
        ASSERT_EQ(Closer.Runs(), 1) << "cycle " << Cycle;
    }

    EXPECT_EQ(Shown, Cycles);
    EXPECT_EQ(StillOpenAfterEscape, 0);
    EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    EXPECT_EQ(Dlg.findChildren<QObject*>().size(), ChildrenBefore);
    EXPECT_TRUE(Dlg.isEnabled());
    EXPECT_TRUE(Dlg.isVisible());
}

// ---- Bad input in the fields ------------------------------------------------------------------

enum class TEntry {
    Typed,       // typed key by key into the emptied field
    CtrlTyped,   // each character typed with Ctrl held, into the field as it was
    Pasted,      // from the clipboard over the whole text, as the context menu's Paste does
    PastedAtEnd, // from the clipboard after the text that is there
    Inserted,    // put over the whole text with QLineEdit::insert
};

struct TBadTextCase {
    const char* Name;
    bool InMass;
    TEntry Entry;
    QString Text;
    /// What the field holds afterwards.
    QString Expected;
    /// The error box Start shows, or empty when Start runs a simulation.
    QString Error;
};

void PrintTo(const TBadTextCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class BadTextTest : public Reliability, public ::testing::WithParamInterface<TBadTextCase> {};

void Enter(TIntegerEdit& Field, TEntry Entry, const QString& Text) {
    switch (Entry) {
    case TEntry::Typed:
        Field.clear();
        QTest::keyClicks(&Field, Text);
        break;
    case TEntry::CtrlTyped:
        QTest::keyClicks(&Field, Text, Qt::ControlModifier);
        break;
    case TEntry::Pasted:
        QGuiApplication::clipboard()->setText(Text);
        Field.selectAll();
        Field.paste();
        break;
    case TEntry::PastedAtEnd:
        QGuiApplication::clipboard()->setText(Text);
        Field.end(false);
        Field.paste();
        break;
    case TEntry::Inserted:
        Field.selectAll();
        Field.insert(Text);
        break;
    }
}

TEST_P(BadTextTest, EndsAsABoundedIntegerOrAClearError) {
    const TBadTextCase& C = GetParam();
    ShowActive();
    TIntegerEdit& Field = C.InMass ? *Dlg.ieMass : *Dlg.ieRadius;
    Field.setFocus();

    Enter(Field, C.Entry, C.Text);

    ASSERT_EQ(Field.text(), C.Expected);
    EXPECT_LE(Field.text().size(), Field.maxLength());

    TSettings Seen;
    TRunCloser Closer;
    Closer.OnWindow = [&](TmainFrm&) {
        Seen = Settings;
    };
    TBoxAnswerer Answerer;
    Settings = TSettings();

    Dlg.btnOK->click();

    // The fields are as they were, whatever Start did.
    EXPECT_EQ(Field.text(), C.Expected);
    EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    if (!C.Error.isEmpty()) {
        EXPECT_EQ(Closer.Runs(), 0);
        ASSERT_EQ(Answerer.Seen().size(), 1u);
        EXPECT_EQ(Answerer.Seen().front().Text, C.Error);
        return;
    }
    EXPECT_TRUE(Answerer.Seen().empty());
    ASSERT_EQ(Closer.Runs(), 1);
    const std::int32_t Radius = StrToInt(Dlg.ieRadius->text().toStdString());
    const std::int32_t Mass = StrToInt(Dlg.ieMass->text().toStdString());
    EXPECT_EQ(Seen.Radius, Radius);
    EXPECT_EQ(Seen.Mass, Mass * 100);
    // A radius is drawn as its magnitude, so only its size matters; a mass is at least 1.
    EXPECT_LE(std::abs(Seen.Radius), 999);
    EXPECT_GE(Seen.Mass, 100);
    EXPECT_LE(Seen.Mass, 10000000);
}

const QString Empty;
const QString NotAnInteger = QStringLiteral("'' is not a valid integer value.");
const QString MassTooSmall = QStringLiteral("Mass must be at least 1.");
const bool RadiusField = false;
const bool MassField = true;

// The dialog's fields: radius 1 to 999 in three characters, starting at 4; mass 1 to 100000 in
// six characters, starting at 100. Only the upper bound holds while text arrives; a text that is
// no integer becomes the lower bound, 1.
const TBadTextCase BadTextCases[] = {
    // Typed: only digits, backspace and '.' reach the text.
    {"TypedLettersLeaveTheFieldEmpty", RadiusField, TEntry::Typed, "abc", Empty, NotAnInteger},
    {"TypedPointAloneGivesMin", MassField, TEntry::Typed, ".", "1", Empty},
    {"TypedPointAfterDigitsGivesMin", MassField, TEntry::Typed, "25.5", "15", Empty},
    {"TypedManyDigitsStopAtMax", MassField, TEntry::Typed, "99999999999", "100000", Empty},
    {"TypedManyDigitsRadius", RadiusField, TEntry::Typed, "12345678", "123", Empty},
    {"TypedZeroRadiusRuns", RadiusField, TEntry::Typed, "0", "0", Empty},
    // With Ctrl held a key types nothing.
    {"CtrlDigitsTypeNothing", MassField, TEntry::CtrlTyped, "999", "100", Empty},
    {"CtrlLettersTypeNothing", RadiusField, TEntry::CtrlTyped, "abcvxz", "4", Empty},
    // Pasted over the whole text.
    {"PastedSpacesGiveMin", RadiusField, TEntry::Pasted, "   ", "1", Empty},
    {"PastedPlusAloneGivesMin", MassField, TEntry::Pasted, "+", "1", Empty},
    {"PastedMinusAloneGivesMin", MassField, TEntry::Pasted, "-", "1", Empty},
    {"PastedTwoSignsGiveMin", MassField, TEntry::Pasted, "+-1", "1", Empty},
    {"PastedExponentGivesMin", RadiusField, TEntry::Pasted, "1e3", "1", Empty},
    {"PastedArabicIndicDigitsGiveMin", MassField, TEntry::Pasted, QString::fromUtf8("١٢٣"), "1",
     Empty},
    {"PastedHexWithoutDigitsGivesMin", MassField, TEntry::Pasted, "$", "1", Empty},
    {"PastedLowerCaseHexPrefix", MassField, TEntry::Pasted, "x10", "16", Empty},
    // The length limit cuts a pasted text before it is read.
    {"PastedAllOnesHexCutToThreeCharacters", RadiusField, TEntry::Pasted, "$FFFFFFFF", "255",
     Empty},
    {"PastedAllOnesHexCutToSixCharacters", MassField, TEntry::Pasted, "$FFFFFFFF", "100000", Empty},
    {"PastedLargestHexCutToThreeCharacters", RadiusField, TEntry::Pasted, "0x7FFFFFFF", "7", Empty},
    {"PastedLargestHexCutToSixCharacters", MassField, TEntry::Pasted, "0x7FFFFFFF", "32767", Empty},
    {"PastedNegativeBeyond32BitsMass", MassField, TEntry::Pasted, "-2147483649", "-21474",
     MassTooSmall},
    {"PastedNegativeBeyond32BitsRadiusRuns", RadiusField, TEntry::Pasted, "-2147483649", "-21",
     Empty},
    {"PastedNegativeHexRadiusRuns", RadiusField, TEntry::Pasted, "-$FFFFFFFF", "-15", Empty},
    {"PastedNegativeHexMass", MassField, TEntry::Pasted, "-$FFFFFFFF", "-65535", MassTooSmall},
    {"PastedMinusZeroMass", MassField, TEntry::Pasted, "-0", "0", MassTooSmall},
    {"PastedLongLettersGiveMin", MassField, TEntry::Pasted, QString(5000, QLatin1Char('z')), "1",
     Empty},
    {"PastedLongDigitsCutThenLowered", RadiusField, TEntry::Pasted, QString(5000, QLatin1Char('9')),
     "999", Empty},
    // Pasted after the digits already there.
    {"PastedLetterAfterDigitsGivesMin", MassField, TEntry::PastedAtEnd, "x", "1", Empty},
    {"PastedDigitsAfterDigitsLoweredToMax", MassField, TEntry::PastedAtEnd, "0000", "100000",
     Empty},
    {"PastedDigitsAfterDigitsRadius", RadiusField, TEntry::PastedAtEnd, "2", "42", Empty},
    // Inserted over the whole text.
    {"InsertedNulAfterDigitGivesMin", RadiusField, TEntry::Inserted, QString::fromUtf8("7\0", 2),
     "1", Empty},
    {"InsertedNulBeforeDigitGivesMin", MassField, TEntry::Inserted,
     QString::fromUtf8("\0"
                       "5",
                       2),
     "1", Empty},
    {"InsertedNulAloneGivesMin", MassField, TEntry::Inserted, QString::fromUtf8("\0", 1), "1",
     Empty},
    {"InsertedTabGivesMin", RadiusField, TEntry::Inserted, "\t5", "1", Empty},
    {"InsertedLineBreakGivesMin", MassField, TEntry::Inserted, "5\n6", "1", Empty},
    {"InsertedFullWidthDigitsGiveMin", RadiusField, TEntry::Inserted, QString::fromUtf8("１２"),
     "1", Empty},
    {"InsertedSpacesThenSignedHex", MassField, TEntry::Inserted, " -x1", "-1", MassTooSmall},
    {"InsertedSmallestInteger", RadiusField, TEntry::Inserted, "-2147483648", "-21", Empty},
};

INSTANTIATE_TEST_SUITE_P(Fields, BadTextTest, ::testing::ValuesIn(BadTextCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
