#include "paramWin.h"
#include "IntegerEdit.h"
#include "UiTestHelpers.h"
#include "mainWin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Dialog : public ::testing::Test {
protected:
    /// Shows the dialog and waits until it has the keyboard, as after the program's start.
    void ShowActive() {
        Dlg.show();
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

// ---- Layout -----------------------------------------------------------------------------------

TEST_F(Dialog, IsAFixedSizeWindowTitledParameters) {
    EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Parameters"));
    EXPECT_EQ(Dlg.size(), QSize(406, 453));
    EXPECT_EQ(Dlg.minimumSize(), QSize(406, 453));
    EXPECT_EQ(Dlg.maximumSize(), QSize(406, 453));
}

TEST_F(Dialog, ControlsSitWhereTheyBelong) {
    const struct {
        const char* Name;
        QWidget* Control;
        QWidget* Parent;
        QRect Geometry;
    } Layout[] = {
        {"rgPot", Dlg.rgPot, &Dlg, QRect(16, 16, 377, 177)},
        {"GroupBox1", Dlg.GroupBox1, &Dlg, QRect(16, 208, 377, 193)},
        {"cbColor", Dlg.cbColor, Dlg.GroupBox1, QRect(8, 24, 145, 17)},
        {"cbTrace", Dlg.cbTrace, Dlg.GroupBox1, QRect(8, 48, 145, 17)},
        {"cbEsc", Dlg.cbEsc, Dlg.GroupBox1, QRect(8, 72, 145, 17)},
        {"btnOK", Dlg.btnOK, &Dlg, QRect(230, 414, 75, 25)},
        {"btnCancel", Dlg.btnCancel, &Dlg, QRect(318, 414, 75, 25)},
        {"cbArrows", Dlg.cbArrows, Dlg.GroupBox1, QRect(8, 96, 225, 17)},
        {"btnAbout", Dlg.btnAbout, &Dlg, QRect(16, 416, 75, 25)},
        {"ieRadius", Dlg.ieRadius, Dlg.GroupBox1, QRect(56, 124, 57, 21)},
        {"ieMass", Dlg.ieMass, Dlg.GroupBox1, QRect(56, 156, 57, 21)},
    };
    for (const auto& C : Layout) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Control->parentWidget(), C.Parent);
        EXPECT_EQ(C.Control->geometry(), C.Geometry);
    }
    // The labels keep their place; their width follows the font.
    const struct {
        const char* Name;
        QLabel* Label;
        QPoint Position;
    } Labels[] = {{"Label1", Dlg.Label1, {8, 128}},
                  {"Label2", Dlg.Label2, {8, 160}},
                  {"Label3", Dlg.Label3, {128, 160}}};
    for (const auto& C : Labels) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Label->parentWidget(), Dlg.GroupBox1);
        EXPECT_EQ(C.Label->pos(), C.Position);
    }
}

TEST_F(Dialog, CaptionsAreExact) {
    EXPECT_EQ(Dlg.rgPot->title(), QStringLiteral("Potential Field"));
    EXPECT_EQ(Dlg.GroupBox1->title(), QStringLiteral("Options"));
    const struct {
        QAbstractButton* Button;
        QString Caption;
    } Buttons[] = {
        {Dlg.cbColor, QStringLiteral("C&olored")},
        {Dlg.cbTrace, QStringLiteral("Leave a &trace")},
        {Dlg.cbEsc, QStringLiteral("Close &with Escape key")},
        {Dlg.cbArrows, QStringLiteral("&Use arrow keys to apply forces")},
        {Dlg.btnOK, QStringLiteral("Start")},
        {Dlg.btnCancel, QStringLiteral("Close")},
        {Dlg.btnAbout, QStringLiteral("&About...")},
    };
    for (const auto& C : Buttons)
        EXPECT_EQ(C.Button->text(), C.Caption);
    EXPECT_EQ(Dlg.Label1->text(), QStringLiteral("Ra&dius:"));
    EXPECT_EQ(Dlg.Label2->text(), QStringLiteral("&Mass:"));
    EXPECT_EQ(Dlg.Label3->text(), QStringLiteral("(100 gives an easily controllable inertia)"));
}

TEST_F(Dialog, OffersTheSevenFieldsInKindOrder) {
    const QString Captions[] = {
        QStringLiteral("&None"),
        QStringLiteral("&Linear (gravity, vertical)"),
        QStringLiteral("Quadratic (&spring, horizontal)"),
        QStringLiteral("&Four attractive sources located at the screen's corners"),
        QString::fromUtf8(
            "Attractive 1/&r\u00b2 source located at the origin (point mass or charge)"),
        QString::fromUtf8("Repulsive 1/r\u00b2 source located at the origin (point charge)"),
        QStringLiteral("&Chaos"),
    };
    ASSERT_EQ(Dlg.rgPotItems->buttons().size(), 7);
    for (int Kind = 0; Kind < 7; ++Kind) {
        SCOPED_TRACE(Kind);
        QAbstractButton* Item = Dlg.rgPotItems->button(Kind);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->text(), Captions[Kind]);
        EXPECT_EQ(Item->parentWidget(), Dlg.rgPot);
        EXPECT_EQ(Item->isChecked(), Kind == 0);
    }
    EXPECT_TRUE(Dlg.rgPotItems->exclusive());
}

TEST_F(Dialog, StartsWithTheDefaultChoices) {
    EXPECT_FALSE(Dlg.cbColor->isChecked());
    EXPECT_TRUE(Dlg.cbTrace->isChecked());
    EXPECT_TRUE(Dlg.cbEsc->isChecked());
    EXPECT_TRUE(Dlg.cbArrows->isChecked());
    EXPECT_TRUE(Dlg.btnOK->isDefault());
    EXPECT_FALSE(Dlg.btnCancel->isDefault());

    EXPECT_EQ(Dlg.ieRadius->text(), QStringLiteral("4"));
    EXPECT_EQ(Dlg.ieRadius->Min, 1);
    EXPECT_EQ(Dlg.ieRadius->Max, 999);
    EXPECT_EQ(Dlg.ieRadius->maxLength(), 3);
    EXPECT_EQ(Dlg.ieMass->text(), QStringLiteral("100"));
    EXPECT_EQ(Dlg.ieMass->Min, 1);
    EXPECT_EQ(Dlg.ieMass->Max, 100000);
    EXPECT_EQ(Dlg.ieMass->maxLength(), 6);
}

TEST_F(Dialog, LabelsLeadToTheirFields) {
    EXPECT_EQ(Dlg.Label1->buddy(), Dlg.ieRadius);
    EXPECT_EQ(Dlg.Label2->buddy(), Dlg.ieMass);
    EXPECT_EQ(Dlg.Label3->buddy(), Dlg.ieMass);
}

TEST_F(Dialog, TabWalksTheOptionsThenTheButtons) {
    ShowActive();
    Dlg.cbColor->setFocus();
    const QWidget* Order[] = {Dlg.cbTrace, Dlg.cbEsc, Dlg.cbArrows,  Dlg.ieRadius,
                              Dlg.ieMass,  Dlg.btnOK, Dlg.btnCancel, Dlg.btnAbout};
    for (const QWidget* Next : Order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
}

// ---- Starting a run ---------------------------------------------------------------------------

TEST_F(Dialog, StartWithTheDefaultsRunsTheDefaultSimulation) {
    Settings = TSettings();
    int Runs = 0;
    const TSettings S = StartAndClose(&Runs);

    ASSERT_EQ(Runs, 1);
    EXPECT_EQ(S.PotKind, pkNone);
    EXPECT_FALSE(S.Colored);
    EXPECT_TRUE(S.CloseOnEsc);
    EXPECT_TRUE(S.LeaveTrace);
    EXPECT_TRUE(S.ArrowForces);
    EXPECT_EQ(S.Radius, 4);
    EXPECT_EQ(S.Mass, 10000);
}

TEST_F(Dialog, RunUsesTheChoicesAndLeavesThemAsTheyWere) {
    Dlg.rgPotItems->button(pkCorners)->setChecked(true);
    Dlg.cbColor->setChecked(true);
    Dlg.cbTrace->setChecked(false);
    Dlg.cbEsc->setChecked(false);
    Dlg.cbArrows->setChecked(false);
    Dlg.ieRadius->setText(QStringLiteral("7"));
    Dlg.ieMass->setText(QStringLiteral("250"));

    int Runs = 0;
    const TSettings S = StartAndClose(&Runs);

    ASSERT_EQ(Runs, 1);
    EXPECT_EQ(S.PotKind, pkCorners);
    EXPECT_TRUE(S.Colored);
    EXPECT_FALSE(S.CloseOnEsc);
    EXPECT_FALSE(S.LeaveTrace);
    EXPECT_FALSE(S.ArrowForces);
    EXPECT_EQ(S.Radius, 7);
    EXPECT_EQ(S.Mass, 25000);

    EXPECT_EQ(Dlg.rgPotItems->checkedId(), pkCorners);
    EXPECT_TRUE(Dlg.cbColor->isChecked());
    EXPECT_FALSE(Dlg.cbTrace->isChecked());
    EXPECT_FALSE(Dlg.cbEsc->isChecked());
    EXPECT_FALSE(Dlg.cbArrows->isChecked());
    EXPECT_EQ(Dlg.ieRadius->text(), QStringLiteral("7"));
    EXPECT_EQ(Dlg.ieMass->text(), QStringLiteral("250"));
    EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    EXPECT_TRUE(Dlg.isEnabled());
}

TEST_F(Dialog, EachItemStartsItsOwnKind) {
    for (int Kind = 0; Kind < 7; ++Kind) {
        SCOPED_TRACE(Kind);
        Dlg.rgPotItems->button(Kind)->click();
        int Runs = 0;
        const TSettings S = StartAndClose(&Runs);
        ASSERT_EQ(Runs, 1);
        EXPECT_EQ(S.PotKind, Kind);
    }
}

struct TFieldValueCase {
    const char* Name;
    const char* Radius;
    const char* Mass;
    std::int32_t ExpectedRadius;
    std::int32_t ExpectedMass;
};

class FieldValueTest : public Dialog, public ::testing::WithParamInterface<TFieldValueCase> {};

TEST_P(FieldValueTest, ReachTheRun) {
    const TFieldValueCase& C = GetParam();
    Dlg.ieRadius->setText(QString::fromLatin1(C.Radius));
    Dlg.ieMass->setText(QString::fromLatin1(C.Mass));

    int Runs = 0;
    const TSettings S = StartAndClose(&Runs);

    ASSERT_EQ(Runs, 1);
    EXPECT_EQ(S.Radius, C.ExpectedRadius);
    EXPECT_EQ(S.Mass, C.ExpectedMass);
}

const TFieldValueCase FieldValueCases[] = {
    {"SmallestMass", "4", "1", 4, 100},
    {"LargestMass", "4", "100000", 4, 10000000},
    {"LargestRadius", "999", "100", 999, 10000},
    {"TypedZeroRadius", "0", "100", 0, 10000},
};

INSTANTIATE_TEST_SUITE_P(Values, FieldValueTest, ::testing::ValuesIn(FieldValueCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Dialog, EachStartBeginsSomewhereNew) {
    std::vector<TVector> Starts;
    for (int I = 0; I < 3; ++I) {
        TRunCloser Closer;
        Closer.OnWindow = [&](TmainFrm& Run) {
            Starts.push_back(Run.State().FPosition);
        };
        Dlg.btnOK->click();
        ASSERT_EQ(Closer.Runs(), 1);
        EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    }
    // Three equal random starts on a whole screen would be a practically impossible accident.
    EXPECT_FALSE(Starts[0] == Starts[1] && Starts[1] == Starts[2]);
}

TEST_F(Dialog, RunWindowCoversTheScreenAndBelongsToTheDialog) {
    QWidget* Owner = nullptr;
    bool Modal = false;
    TRunCloser Closer;
    Closer.OnWindow = [&](TmainFrm& Run) {
        Owner = Run.parentWidget();
        Modal = QApplication::activeModalWidget() == &Run;
    };

    Dlg.btnOK->click();

    ASSERT_EQ(Closer.Runs(), 1);
    EXPECT_EQ(Owner, &Dlg);
    EXPECT_TRUE(Modal);
}

// ---- Fields that cannot start a run -----------------------------------------------------------

struct TBadFieldCase {
    const char* Name;
    const char* Radius;
    const char* Mass;
    const char* Message;
};

class BadFieldTest : public Dialog, public ::testing::WithParamInterface<TBadFieldCase> {};

TEST_P(BadFieldTest, ShowsOneErrorBoxAndStartsNoRun) {
    const TBadFieldCase& C = GetParam();
    ShowActive();
    Dlg.ieRadius->setText(QString::fromLatin1(C.Radius));
    Dlg.ieMass->setText(QString::fromLatin1(C.Mass));
    TRunCloser Closer;
    TBoxAnswerer Answerer;

    Dlg.btnOK->click();

    EXPECT_EQ(Closer.Runs(), 0);
    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Text, QString::fromLatin1(C.Message));
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Title, QStringLiteral("Brimfall"));
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    EXPECT_TRUE(Dlg.isEnabled());
    EXPECT_TRUE(Dlg.isVisible());
    // The fields are left as they were.
    EXPECT_EQ(Dlg.ieRadius->text(), QString::fromLatin1(C.Radius));
    EXPECT_EQ(Dlg.ieMass->text(), QString::fromLatin1(C.Mass));
}

const TBadFieldCase BadFieldCases[] = {
    {"EmptyRadius", "", "100", "'' is not a valid integer value."},
    {"EmptyMass", "4", "", "'' is not a valid integer value."},
    {"BothEmpty", "", "", "'' is not a valid integer value."},
    {"ZeroMass", "4", "0", "Mass must be at least 1."},
    // Only pasting gets a negative value into the field.
    {"NegativeMass", "4", "-5", "Mass must be at least 1."},
};

INSTANTIATE_TEST_SUITE_P(Fields, BadFieldTest, ::testing::ValuesIn(BadFieldCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Dialog, ZeroMassPutsTheFocusOnTheMassField) {
    ShowActive();
    Dlg.ieMass->setText(QStringLiteral("0"));
    Dlg.ieRadius->setFocus();
    TBoxAnswerer Answerer;

    Dlg.btnOK->click();

    ASSERT_EQ(Answerer.Seen().size(), 1u);
    EXPECT_EQ(Dlg.focusWidget(), Dlg.ieMass);
}

TEST_F(Dialog, StartWorksAgainAfterAFailedStart) {
    Dlg.ieMass->setText(QString());
    {
        TBoxAnswerer Answerer;
        Dlg.btnOK->click();
        ASSERT_EQ(Answerer.Seen().size(), 1u);
    }
    Dlg.ieMass->setText(QStringLiteral("3"));

    int Runs = 0;
    const TSettings S = StartAndClose(&Runs);

    EXPECT_EQ(Runs, 1);
    EXPECT_EQ(S.Mass, 300);
}

// ---- Keys in the fields -----------------------------------------------------------------------

struct TEnterCase {
    const char* Name;
    Qt::Key Key;
    bool InMass;
};

class EnterTest : public Dialog, public ::testing::WithParamInterface<TEnterCase> {};

TEST_P(EnterTest, InAFieldPressesStart) {
    const TEnterCase& C = GetParam();
    ShowActive();
    TIntegerEdit* Field = C.InMass ? Dlg.ieMass : Dlg.ieRadius;
    Field->setFocus();
    QSignalSpy Started(Dlg.btnOK, &QPushButton::clicked);
    TRunCloser Closer;

    QTest::keyClick(Field, C.Key);

    EXPECT_EQ(Started.count(), 1);
    EXPECT_EQ(Closer.Runs(), 1);
}

const TEnterCase EnterCases[] = {
    {"ReturnInRadius", Qt::Key_Return, false},
    {"ReturnInMass", Qt::Key_Return, true},
    {"KeypadEnterInMass", Qt::Key_Enter, true},
};

INSTANTIATE_TEST_SUITE_P(Keys, EnterTest, ::testing::ValuesIn(EnterCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Dialog, EscapeInAFieldPressesClose) {
    ShowActive();
    for (TIntegerEdit* Field : {Dlg.ieRadius, Dlg.ieMass}) {
        Field->setFocus();
        QSignalSpy Closed(Dlg.btnCancel, &QPushButton::clicked);
        QSignalSpy Started(Dlg.btnOK, &QPushButton::clicked);

        QTest::keyClick(Field, Qt::Key_Escape);

        EXPECT_EQ(Closed.count(), 1);
        EXPECT_EQ(Started.count(), 0);
    }
}

struct TRunEscapeCase {
    const char* Name;
    bool CloseWithEscape;
    bool EndsTheRun;
};

class RunEscapeTest : public Dialog, public ::testing::WithParamInterface<TRunEscapeCase> {};

TEST_P(RunEscapeTest, InTheRunEndsOnlyTheRun) {
    const TRunEscapeCase& C = GetParam();
    ShowActive();
    Dlg.cbEsc->setChecked(C.CloseWithEscape);
    QSignalSpy Closed(Dlg.btnCancel, &QPushButton::clicked);
    bool OpenAfterEscape = false;
    TRunCloser Closer;
    Closer.OnWindow = [&](TmainFrm& Run) {
        QTest::keyClick(&Run, Qt::Key_Escape);
        OpenAfterEscape = Run.isVisible();
    };

    Dlg.btnOK->click();

    ASSERT_EQ(Closer.Runs(), 1);
    EXPECT_EQ(OpenAfterEscape, !C.EndsTheRun);
    EXPECT_EQ(Closed.count(), 0);
    EXPECT_TRUE(Dlg.isVisible());
}

const TRunEscapeCase RunEscapeCases[] = {
    {"Allowed", true, true},
    {"NotAllowed", false, false},
};

INSTANTIATE_TEST_SUITE_P(Options, RunEscapeTest, ::testing::ValuesIn(RunEscapeCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Ending the program -----------------------------------------------------------------------

// Each of these runs the application's own event loop, which the request must end.
TEST_F(Dialog, CloseButtonEndsTheProgram) {
    ShowActive();
    QTimer::singleShot(0, Dlg.btnCancel, &QPushButton::click);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(Dialog, EscapeEndsTheProgram) {
    ShowActive();
    QTimer::singleShot(0, &Dlg, [this] { QTest::keyClick(Dlg.ieRadius, Qt::Key_Escape); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(Dialog, ClosingTheWindowEndsTheProgram) {
    ShowActive();
    QTimer::singleShot(0, &Dlg, &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
}

// ---- About ------------------------------------------------------------------------------------

TEST_F(Dialog, AboutShowsTheCreditsBox) {
    TBoxAnswerer Answerer;

    Dlg.btnAbout->click();

    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Title, QStringLiteral("Quorvelin"));
    EXPECT_EQ(Box.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Box.Owner, &Dlg);
    EXPECT_FALSE(Box.Text.isEmpty());
}

} // namespace
