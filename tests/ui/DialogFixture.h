#pragma once
// The dialog as the widget tests drive it.

#include "Globals.h"
#include "IntegerEdit.h"
#include "UiTestHelpers.h"
#include "paramWin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

/// A dialog of its own for each test.
class Dialog : public ::testing::Test {
protected:
    /// Shows the dialog and waits until it has the keyboard, as after the program's start.
    void ShowActive() {
        Dlg.show();
        Dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    }

    /// Presses Start, ends the run that starts from inside it, and returns the settings the run
    /// had; Runs says how many runs there were.
    TSettings StartAndClose(int* Runs = nullptr) {
        TSettings Seen;
        TRunCloser Closer;
        Closer.OnWindow = [&](TmainFrm&) {
            Seen = Settings;
        };
        Dlg.btnOK->click();
        if (Runs)
            *Runs = Closer.Runs();
        return Seen;
    }

    TparamFrm Dlg;
};

/// What the dialog's controls show, as text.
inline std::string ChoicesShown(const TparamFrm& D) {
    return testing::PrintToString(
        std::make_tuple(D.rgPotItems->checkedId(), D.cbColor->isChecked(), D.cbTrace->isChecked(),
                        D.cbEsc->isChecked(), D.cbArrows->isChecked(),
                        D.ieRadius->text().toStdString(), D.ieMass->text().toStdString()));
}
