// Enter and Space in the dialog, whatever the desktop's theme. These cases run in the ordinary
// widget tests and again on an X server under each platform theme a desktop gives Qt
// (ui.theme_gnome_session, ui.theme_gtk3, ui.theme_gnome, ui.theme_xdgdesktopportal, ui.theme_kde,
// ui.theme_generic).
#include "DialogFixture.h"
#include "FieldCoverage.h"
#include "UiTestHelpers.h"
#include "mainWin.h"
#include "paramWin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- Enter and Space, whatever the desktop's theme --------------------------------------------
//
// Desktops differ in the keys that press a focused button: everywhere Space does, and under
// GNOME's and GTK's themes (GNOME, Xfce, Cinnamon, MATE) Return and Enter do too. The tests below
// run in the ordinary widget tests and again on an X server under each theme a desktop gives
// (BRIMFALL_RETURN_PRESSES_BUTTONS then says what that theme does, so that a theme that failed to
// load fails the tests instead of passing them in the generic one's place).

/// Whether Return presses a focused check box under the theme in force.
bool ReturnPressesButtons() {
    QCheckBox Probe;
    QTest::keyClick(&Probe, Qt::Key_Return);
    return Probe.isChecked();
}

/// Fails the calling test if the theme in force is not the one the test run asks for.
void ExpectTheThemeAskedFor() {
    const QByteArray Asked = qgetenv("BRIMFALL_RETURN_PRESSES_BUTTONS");
    if (Asked.isEmpty())
        return;
    static const bool Presses = ReturnPressesButtons();
    ASSERT_EQ(Presses, Asked == "yes")
        << "the platform theme asked for (QT_QPA_PLATFORMTHEME=\""
        << qgetenv("QT_QPA_PLATFORMTHEME").constData() << "\") is not in force";
}

class ThemeKeys : public Dialog {
protected:
    void SetUp() override {
        ExpectTheThemeAskedFor();
        if (HasFatalFailure())
            return;
        ShowActive();
    }
};

/// A control that is no push button, which Enter must not press.
struct TOptionControl {
    const char* Name;
    QWidget* (*Control)(TparamFrm&);
};

template <int Kind> QWidget* KindItemOf(TparamFrm& D) {
    return D.rgPotItems->button(Kind);
}

const auto OptionControls = std::to_array<TOptionControl>({
    {"NoneItem", KindItemOf<pkNone>},
    {"LinearItem", KindItemOf<pkLinear>},
    {"QuadraticItem", KindItemOf<pkQuadratic>},
    {"CornersItem", KindItemOf<pkCorners>},
    {"AttractiveItem", KindItemOf<pkAttractive>},
    {"RepulsiveItem", KindItemOf<pkRepulsive>},
    {"ChaosItem", KindItemOf<pkChaos>},
    {"Colored",
     [](TparamFrm& D) -> QWidget* {
         return D.cbColor;
     }},
    {"Trace",
     [](TparamFrm& D) -> QWidget* {
         return D.cbTrace;
     }},
    {"CloseWithEscape",
     [](TparamFrm& D) -> QWidget* {
         return D.cbEsc;
     }},
    {"ArrowKeys",
     [](TparamFrm& D) -> QWidget* {
         return D.cbArrows;
     }},
    {"Radius",
     [](TparamFrm& D) -> QWidget* {
         return D.ieRadius;
     }},
    {"Mass",
     [](TparamFrm& D) -> QWidget* {
         return D.ieMass;
     }},
});

/// The row of OptionControls with that name; a name it lacks ends the test program, which then
/// lists no case at all.
const TOptionControl& OptionNamed(const char* Name) {
    for (const TOptionControl& Option : OptionControls)
        if (std::strcmp(Option.Name, Name) == 0)
            return Option;
    std::fprintf(stderr, "ThemeTest.cpp: no control %s in OptionControls\n", Name);
    std::abort();
}

// Enter must start a run from every field's item.
TEST_F(Dialog, ThemeOptionControlsHoldEveryFieldsItem) {
    std::set<int> Items;
    for (const TOptionControl& Option : OptionControls)
        if (auto* Item = qobject_cast<QAbstractButton*>(Option.Control(Dlg)))
            if (Dlg.rgPotItems->id(Item) >= 0)
                Items.insert(Dlg.rgPotItems->id(Item));
    EXPECT_TRUE(CoversEveryField(Items));
}

struct TEnterKey {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

const TEnterKey EnterKeys[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier},
};

class ThemeEnterOnOption
    : public ThemeKeys,
      public ::testing::WithParamInterface<std::tuple<TOptionControl, TEnterKey>> {};

TEST_P(ThemeEnterOnOption, StartsOneRunAndChangesNothing) {
    const auto& [Option, Key] = GetParam();
    QWidget* Control = Option.Control(Dlg);
    Control->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Control);
    const std::string Before = ChoicesShown(Dlg);
    TSettings Seen;
    TRunCloser Closer;
    Closer.OnWindow = [&](TmainFrm&) {
        Seen = Settings;
    };

    PressOnKeyboard(Key.Key, Key.Modifiers);
    // A control the key pressed would change on the key's release, or a moment later.
    QTest::qWait(50);

    EXPECT_EQ(Closer.Runs(), 1);
    EXPECT_EQ(ChoicesShown(Dlg), Before);
    // The run had the choices as they were: the defaults.
    EXPECT_EQ(Seen.PotKind, pkNone);
    EXPECT_FALSE(Seen.Colored);
    EXPECT_TRUE(Seen.LeaveTrace);
    EXPECT_TRUE(Seen.CloseOnEsc);
    EXPECT_TRUE(Seen.ArrowForces);
}

INSTANTIATE_TEST_SUITE_P(Controls, ThemeEnterOnOption,
                         ::testing::Combine(::testing::ValuesIn(OptionControls),
                                            ::testing::ValuesIn(EnterKeys)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param).Name;
                         });

/// What a key pressed on a focused push button does.
enum class TPressed { Runs, Ends, OpensAbout };

struct TButtonKeyCase {
    const char* Name;
    decltype(&TparamFrm::btnOK) Button;
    Qt::Key Key;
    TPressed Effect;
};

class ThemePushButton : public ThemeKeys, public ::testing::WithParamInterface<TButtonKeyCase> {};

TEST_P(ThemePushButton, KeyPressesTheFocusedButton) {
    const TButtonKeyCase& C = GetParam();
    (Dlg.*C.Button)->setFocus();
    const std::string Before = ChoicesShown(Dlg);
    TRunCloser Closer;
    TBoxAnswerer Answerer;

    if (C.Effect == TPressed::Ends) {
        QTimer::singleShot(0, &Dlg, [&] { PressOnKeyboard(C.Key); });
        constexpr int StillRunning = 99;
        TLoopGuard Guard([] { QApplication::exit(StillRunning); });
        EXPECT_EQ(QApplication::exec(), 0);
    } else {
        PressOnKeyboard(C.Key);
        QTest::qWait(50);
    }

    EXPECT_EQ(Closer.Runs(), C.Effect == TPressed::Runs ? 1 : 0);
    EXPECT_EQ(Answerer.Seen().size(), C.Effect == TPressed::OpensAbout ? 1u : 0u);
    EXPECT_EQ(ChoicesShown(Dlg), Before);
}

const TButtonKeyCase ButtonKeyCases[] = {
    {"ReturnOnStart", &TparamFrm::btnOK, Qt::Key_Return, TPressed::Runs},
    {"ReturnOnClose", &TparamFrm::btnCancel, Qt::Key_Return, TPressed::Ends},
    {"ReturnOnAbout", &TparamFrm::btnAbout, Qt::Key_Return, TPressed::OpensAbout},
    {"SpaceOnStart", &TparamFrm::btnOK, Qt::Key_Space, TPressed::Runs},
    {"SpaceOnClose", &TparamFrm::btnCancel, Qt::Key_Space, TPressed::Ends},
    {"SpaceOnAbout", &TparamFrm::btnAbout, Qt::Key_Space, TPressed::OpensAbout},
};

INSTANTIATE_TEST_SUITE_P(Buttons, ThemePushButton, ::testing::ValuesIn(ButtonKeyCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class ThemeSpaceOnOption : public ThemeKeys,
                           public ::testing::WithParamInterface<TOptionControl> {};

TEST_P(ThemeSpaceOnOption, PressesTheControlAndStartsNoRun) {
    auto* Button = qobject_cast<QAbstractButton*>(GetParam().Control(Dlg));
    ASSERT_NE(Button, nullptr);
    Button->setFocus();
    const bool WasChecked = Button->isChecked();
    TRunCloser Closer;

    PressOnKeyboard(Qt::Key_Space);
    QTest::qWait(50);

    // A check box turns over; a field's item is selected (and stays so when it already was).
    EXPECT_EQ(Button->isChecked(), Button->autoExclusive() ? true : !WasChecked);
    EXPECT_EQ(Closer.Runs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Controls, ThemeSpaceOnOption,
                         // The checked item, an unchecked one, an unchecked and a checked box.
                         ::testing::Values(OptionNamed("NoneItem"), OptionNamed("ChaosItem"),
                                           OptionNamed("Colored"), OptionNamed("Trace")),
                         [](const auto& Info) { return std::string(Info.param.Name); });

/// A message box the dialog opens, answered with Enter.
struct TBoxCase {
    const char* Name;
    void (*Open)(TparamFrm&);
};

class ThemeEnterInBox : public ThemeKeys, public ::testing::WithParamInterface<TBoxCase> {};

TEST_P(ThemeEnterInBox, PressesOk) {
    bool Shown = false;
    QMessageBox::StandardButton Pressed = QMessageBox::NoButton;
    QTimer Answer;
    Answer.setInterval(10);
    QObject::connect(&Answer, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Shown || !Box || QGuiApplication::focusWindow() != Box->windowHandle())
            return;
        Shown = true;
        QObject::connect(Box, &QMessageBox::buttonClicked,
                         [&Pressed, Box](QAbstractButton* B) { Pressed = Box->standardButton(B); });
        PressOnKeyboard(Qt::Key_Return);
    });
    Answer.start();

    // A box that Enter leaves open is ended, and the test failed, by the test's loop guard.
    GetParam().Open(Dlg);

    ASSERT_TRUE(Shown) << "no message box had the keyboard";
    EXPECT_EQ(Pressed, QMessageBox::Ok);
}

const TBoxCase BoxCases[] = {
    {"About",
     [](TparamFrm& D) {
         D.btnAbout->click();
     }},
    {"ErrorBox",
     [](TparamFrm& D) {
         D.ieRadius->clear();
         D.btnOK->click();
     }},
};

INSTANTIATE_TEST_SUITE_P(Boxes, ThemeEnterInBox, ::testing::ValuesIn(BoxCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
