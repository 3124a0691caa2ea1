/*
 * Drives the parameter dialog through its own widgets with clicks, key presses and field texts,
 * then checks its layout, the settings a run receives, its error boxes and the ways it ends the
 * program. The tests work on the Dialog fixture's Dlg, and tables of cases feed the parameterised
 * ones. A test that expects a run or a message box sets up a TRunCloser or TBoxAnswerer before the
 * triggering action and reads what it recorded afterwards, or leaves this to StartAndClose.
 * Further tests check that the case tables keep up with the list of potential fields.
 */
#include "paramWin.h"
#include "DialogControls.h"
#include "DialogFixture.h"
#include "FieldCoverage.h"
#include "IntegerEdit.h"
#include "UiTestHelpers.h"
#include "mainWin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---- Layout ---------------------------------------------------------------------------------

TEST_F(Dialog, IsAFixedSizeWindowTitledParameters) {
    EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Parameters"));
    // Minimum, maximum and current size being equal is what keeps the user from resizing the
    // window.
    EXPECT_EQ(Dlg.minimumSize(), Dlg.size());
    EXPECT_EQ(Dlg.maximumSize(), Dlg.size());
}

/// The dialog's controls below Parent, in creation order.
QList<QWidget*> ControlsOf(QWidget* Parent) {
    // Grandchildren are left out, so the controls returned share one parent and their geometry()
    // values are in the same coordinates and can be compared.
    return Parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST_F(Dialog, EveryCaptionFitsItsLine) {
    ShowActive();
    // The width a control needs for its whole caption (its box or indicator included) is what
    // its size hint asks for; anything narrower clips the text.
    QList<QWidget*> Captioned;
    for (QAbstractButton* Item : Dlg.rgPotItems->buttons())
        Captioned << Item;
    Captioned << Dlg.cbColor << Dlg.cbTrace << Dlg.cbEsc << Dlg.cbArrows << Dlg.Label1 << Dlg.Label2
              << Dlg.Label3;
    for (const QWidget* Control : Captioned) {
        // The list holds only buttons and labels, so when the first cast gives null the second one
        // succeeds. A widget of another kind added to the list would need its own branch here, as
        // Label would be null.
        const auto* Button = qobject_cast<const QAbstractButton*>(Control);
        const auto* Label = qobject_cast<const QLabel*>(Control);
        SCOPED_TRACE((Button ? Button->text() : Label->text()).toStdString());
        EXPECT_LE(Control->sizeHint().width(), Control->width());
    }
}

// The end-to-end scenario looks for the controls it switches where its record says; the record
// and the dialog must agree.
TEST_F(Dialog, DialogControlsLieWhereTheScenarioLooks) {
    const QJsonObject Controls = QJsonDocument::fromJson(DialogControlsJson)
                                     .object()
                                     .value(QStringLiteral("controls"))
                                     .toObject();
    // A parse error or a missing "controls" key gives an empty object at each step above. Without
    // this check the loop would then run zero times and the test would pass without comparing
    // anything.
    ASSERT_FALSE(Controls.isEmpty());
    // The names a record may use for the check boxes. The field items are not listed, as they are
    // looked up by number in the button group.
    const std::map<QString, QWidget*> ByName = {
        {QStringLiteral("cbColor"), Dlg.cbColor},
        {QStringLiteral("cbTrace"), Dlg.cbTrace},
        {QStringLiteral("cbEsc"), Dlg.cbEsc},
        {QStringLiteral("cbArrows"), Dlg.cbArrows},
    };
    for (auto Entry = Controls.begin(); Entry != Controls.end(); ++Entry) {
        SCOPED_TRACE(Entry.key().toStdString());
        const QJsonObject Record = Entry.value().toObject();
        const QString Name = Record.value(QStringLiteral("control")).toString();
        // A record named "field 3" loses its first six characters, which leaves "3" and so the
        // group's button 3. A name found neither way, or a number with no button, leaves the
        // pointer null and stops the test below.
        QWidget* Control = nullptr;
        if (Name.startsWith(QStringLiteral("field ")))
            Control = Dlg.rgPotItems->button(Name.mid(6).toInt());
        else if (const auto Found = ByName.find(Name); Found != ByName.end())
            Control = Found->second;
        ASSERT_NE(Control, nullptr) << "no control " << Name.toStdString();
        const QJsonArray Rect = Record.value(QStringLiteral("rect")).toArray();
        // The four elements are indexed below, so a rectangle of another length has to stop the
        // test first.
        ASSERT_EQ(Rect.size(), 4);
        // The record holds x, y, width and height in the dialog's coordinates. A control inside a
        // group box has a geometry() relative to that box, hence the mapping of its top left
        // corner to the dialog.
        EXPECT_EQ(QRect(Control->mapTo(&Dlg, QPoint(0, 0)), Control->size()),
                  QRect(Rect[0].toInt(), Rect[1].toInt(), Rect[2].toInt(), Rect[3].toInt()));
    }
}

TEST_F(Dialog, ControlsLieInsideTheirParentsWithoutOverlapping) {
    // A child counts as visible only while its ancestors are shown, so the visibility check below
    // needs the dialog on screen.
    ShowActive();
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* Parent : {static_cast<QWidget*>(&Dlg), static_cast<QWidget*>(Dlg.rgPot),
                            static_cast<QWidget*>(Dlg.GroupBox1)}) {
        const QList<QWidget*> Controls = ControlsOf(Parent);
        for (qsizetype I = 0; I < Controls.size(); ++I) {
            SCOPED_TRACE(Controls[I]->metaObject()->className());
            EXPECT_TRUE(Controls[I]->isVisible());
            EXPECT_TRUE(Parent->rect().contains(Controls[I]->geometry()));
            // Starting at I + 1 compares each pair once and no control with itself. Controls that
            // merely touch pass: one 10 pixels wide at x 0 ends at pixel 9 and does not intersect
            // a neighbour at x 10.
            for (qsizetype J = I + 1; J < Controls.size(); ++J)
                EXPECT_FALSE(Controls[I]->geometry().intersects(Controls[J]->geometry()))
                    << "overlaps " << Controls[J]->metaObject()->className();
        }
    }
}

TEST_F(Dialog, CaptionsAreExact) {
    EXPECT_EQ(Dlg.rgPot->title(), QStringLiteral("Potential Field"));
    EXPECT_EQ(Dlg.GroupBox1->title(), QStringLiteral("Options"));
    // The ampersands are part of the expected text: each marks the letter that works with Alt, and
    // the accelerator tests further down depend on these letters.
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
    // The letters in these two labels lead to the edit fields: Alt+D has to reach ieRadius and
    // Alt+M ieMass.
    EXPECT_EQ(Dlg.Label1->text(), QStringLiteral("Ra&dius:"));
    EXPECT_EQ(Dlg.Label2->text(), QStringLiteral("&Mass:"));
    EXPECT_EQ(Dlg.Label3->text(), QStringLiteral("(100 gives an easily controllable inertia)"));
}

TEST_F(Dialog, OffersEveryFieldInKindOrder) {
    // The position in this array is the field's kind and also its button id in the group, so a new
    // caption has to go in at the index of its kind.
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
    std::set<int> Captioned;
    for (int Kind = 0; Kind < int(std::size(Captions)); ++Kind)
        Captioned.insert(Kind);
    // The indexes 0 to 6 of the seven captions are checked against the known fields first. The
    // loop below runs to PotKindCount and reads Captions at each step, so a table that is too
    // short must stop the test here.
    ASSERT_TRUE(CoversEveryField(Captioned));
    ASSERT_EQ(Dlg.rgPotItems->buttons().size(), PotKindCount);
    for (int Kind = 0; Kind < PotKindCount; ++Kind) {
        SCOPED_TRACE(Kind);
        QAbstractButton* Item = Dlg.rgPotItems->button(Kind);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->text(), Captions[Kind]);
        EXPECT_EQ(Item->parentWidget(), Dlg.rgPot);
        // Only the first item, no field, is checked in a newly made dialog.
        EXPECT_EQ(Item->isChecked(), Kind == 0);
    }
    EXPECT_TRUE(Dlg.rgPotItems->exclusive());
}

TEST_F(Dialog, TabWalksTheOptionsThenTheButtons) {
    ShowActive();
    Dlg.cbColor->setFocus();
    const QWidget* Order[] = {Dlg.cbTrace, Dlg.cbEsc, Dlg.cbArrows,  Dlg.ieRadius,
                              Dlg.ieMass,  Dlg.btnOK, Dlg.btnCancel, Dlg.btnAbout};
    for (const QWidget* Next : Order) {
        // The key goes to whichever widget has the focus now, so each step continues from where
        // the last one really ended. The dialog must be active for this, as there is no focus
        // widget otherwise.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
}

// ---- Starting a run ---------------------------------------------------------------------------

/// The settings as text, so that a failing comparison shows every value.
std::string Described(const TSettings& S) {
    // PotKind is filled from a std::uint8_t, which would print as a character. The conversion to
    // int makes it show as a plain number.
    return testing::PrintToString(std::make_tuple(int(S.PotKind), S.Colored, S.CloseOnEsc,
                                                  S.LeaveTrace, S.ArrowForces, S.Radius, S.Mass));
}

/// One choice changed from the defaults: the check box the user clicks and the option it holds,
/// or the field item the user clicks; neither for the defaults.
struct TChoiceCase {
    const char* Name;
    decltype(&TparamFrm::cbColor) Box = nullptr;
    // Must be set whenever Box is: the test flips this option in its expected settings right after
    // clicking the box.
    decltype(&TSettings::Colored) Option = nullptr;
    // Minus one stands for no click on a field item, since zero is already a real kind.
    int Kind = -1;
};

class OneChoiceTest : public Dialog, public ::testing::WithParamInterface<TChoiceCase> {};

TEST_P(OneChoiceTest, ReachesTheRunAloneAndStaysInTheDialog) {
    const TChoiceCase& C = GetParam();
    // The run the defaults give: no field, white, trace, Escape closes, arrows on, radius 4,
    // mass 100 times 100.
    TSettings Expected;
    // These values are spelled out instead of being read from the dialog, so a changed default
    // fails the test.
    Expected.PotKind = pkNone;
    Expected.Colored = false;
    Expected.LeaveTrace = true;
    Expected.CloseOnEsc = true;
    Expected.ArrowForces = true;
    Expected.Radius = 4;
    Expected.Mass = 10000;
    if (C.Box) {
        (Dlg.*C.Box)->click();
        // A click toggles the box, so the expected option becomes the opposite of its default:
        // Colored turns from false to true, LeaveTrace from true to false.
        Expected.*C.Option = !(Expected.*C.Option);
    }
    if (C.Kind >= 0) {
        Dlg.rgPotItems->button(C.Kind)->click();
        Expected.PotKind = static_cast<std::uint8_t>(C.Kind);
    }
    // Taken after the clicks and before the start, to show later that the run changed nothing in
    // the dialog.
    const std::string Shown = ChoicesShown(Dlg);
    // Reset before the start, so that values left over from earlier cannot pass for the ones this
    // start sets.
    Settings = TSettings();

    int Runs = 0;
    const TSettings S = StartAndClose(&Runs);

    ASSERT_EQ(Runs, 1);
    EXPECT_EQ(Described(S), Described(Expected));
    EXPECT_EQ(ChoicesShown(Dlg), Shown);
    // The run window is a child of the dialog, so an empty list means it has been destroyed and
    // not merely hidden.
    EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    EXPECT_TRUE(Dlg.isEnabled());
}

// Each row changes one thing at most, so a choice that also altered another setting would show up
// in the comparison of all seven values.
const TChoiceCase ChoiceCases[] = {
    {"Defaults"},
    {"Colored", &TparamFrm::cbColor, &TSettings::Colored},
    {"NoTrace", &TparamFrm::cbTrace, &TSettings::LeaveTrace},
    {"EscapeDoesNotClose", &TparamFrm::cbEsc, &TSettings::CloseOnEsc},
    {"NoArrowKeys", &TparamFrm::cbArrows, &TSettings::ArrowForces},
    {"KindLinear", nullptr, nullptr, pkLinear},
    {"KindQuadratic", nullptr, nullptr, pkQuadratic},
    {"KindCorners", nullptr, nullptr, pkCorners},
    {"KindAttractive", nullptr, nullptr, pkAttractive},
    {"KindRepulsive", nullptr, nullptr, pkRepulsive},
    {"KindChaos", nullptr, nullptr, pkChaos},
};

// The name becomes part of the test's name, so it has to be unique within its table and made of
// letters, digits and underscores. The other tables follow the same rule.
INSTANTIATE_TEST_SUITE_P(Choices, OneChoiceTest, ::testing::ValuesIn(ChoiceCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(OneChoiceCases, CoverEveryField) {
    // The cases without a field item of their own run with the default, no field.
    EXPECT_TRUE(CoversEveryField(
        KindsOf(ChoiceCases, [](const TChoiceCase& C) { return C.Kind >= 0 ? C.Kind : pkNone; })));
}

TEST_F(Dialog, EnterStartsAnotherRunAfterARun) {
    ShowActive();
    // One closer lives through both runs, so its count goes on from 1 to 2 instead of starting
    // again.
    TRunCloser Closer;
    Closer.OnWindow = [](TmainFrm& Run) {
        // This relies on the default settings, under which Escape closes the run.
        QTest::keyClick(&Run, Qt::Key_Escape);
    };

    PressOnKeyboard(Qt::Key_Return);
    ASSERT_EQ(Closer.Runs(), 1);

    // The dialog has the keyboard back: the next Enter starts the next run.
    PressOnKeyboard(Qt::Key_Return);
    EXPECT_EQ(Closer.Runs(), 2);
}

// The texts are what the fields hold; the expected numbers are what the run gets. The radius is
// passed on as it is, while the mass is multiplied by 100.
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

// The largest mass, 100000, becomes 10000000, which still fits the 32-bit setting. A radius of
// zero starts a run, unlike a mass of zero, which is refused in the cases further down.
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
        // A new closer for each pass makes the expected count 1 every time.
        TRunCloser Closer;
        Closer.OnWindow = [&](TmainFrm& Run) {
            // The position is copied while the run window exists, because the window is gone by
            // the time the click returns.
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
    // Both values are collected while the run is open: afterwards there is no window left to ask
    // and no modal widget to compare with.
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
    // No run is expected, but the closer is needed to count one that starts in spite of the bad
    // field.
    TRunCloser Closer;
    TBoxAnswerer Answerer;

    Dlg.btnOK->click();

    EXPECT_EQ(Closer.Runs(), 0);
    // The count has to be exactly one before front() is used. With both fields empty it also shows
    // that the first bad field ends the attempt, without a second box for the other.
    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Text, QString::fromLatin1(C.Message));
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Title, QStringLiteral("Brimfall"));
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Owned by the dialog: it stays above it and takes the keyboard until answered.
    EXPECT_EQ(Box.Owner, &Dlg);
    EXPECT_TRUE(Dlg.findChildren<TmainFrm*>().isEmpty());
    EXPECT_TRUE(Dlg.isEnabled());
    EXPECT_TRUE(Dlg.isVisible());
    // The fields are left as they were.
    EXPECT_EQ(Dlg.ieRadius->text(), QString::fromLatin1(C.Radius));
    EXPECT_EQ(Dlg.ieMass->text(), QString::fromLatin1(C.Mass));
}

// An empty field and a mass below 1 give different messages. The limit applies to the number, so
// zero and negative masses share one text.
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
    // The focus is put on the other field first, so finding it on the mass field afterwards can
    // only be the work of the failed start. Calling click() on the button does not move the focus
    // itself.
    Dlg.ieRadius->setFocus();
    TBoxAnswerer Answerer;

    Dlg.btnOK->click();

    ASSERT_EQ(Answerer.Seen().size(), 1u);
    EXPECT_EQ(Dlg.focusWidget(), Dlg.ieMass);
}

TEST_F(Dialog, StartWorksAgainAfterAFailedStart) {
    Dlg.ieMass->setText(QString());
    {
        // The inner block ends the answerer's life before the second start, which must run without
        // any box to answer.
        TBoxAnswerer Answerer;
        Dlg.btnOK->click();
        ASSERT_EQ(Answerer.Seen().size(), 1u);
    }
    Dlg.ieMass->setText(QStringLiteral("3"));

    int Runs = 0;
    const TSettings S = StartAndClose(&Runs);

    EXPECT_EQ(Runs, 1);
    // The typed 3 times 100, which shows that the corrected text was read and nothing was kept
    // from the failed attempt.
    EXPECT_EQ(S.Mass, 300);
}

// ---- Keys in the fields -----------------------------------------------------------------------

struct TEnterCase {
    const char* Name;
    // Return on the main keys and Enter on the keypad are different key codes in Qt, so each needs
    // its own case.
    Qt::Key Key;
    bool InMass;
};

class EnterTest : public Dialog, public ::testing::WithParamInterface<TEnterCase> {};

TEST_P(EnterTest, InAFieldPressesStart) {
    const TEnterCase& C = GetParam();
    ShowActive();
    TIntegerEdit* Field = C.InMass ? Dlg.ieMass : Dlg.ieRadius;
    Field->setFocus();
    // Watching the button's signal shows that the key goes through Start itself, and only once,
    // besides the run being counted.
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
        // The spies are made anew for each field, so their counts start at zero in each pass.
        QSignalSpy Closed(Dlg.btnCancel, &QPushButton::clicked);
        QSignalSpy Started(Dlg.btnOK, &QPushButton::clicked);

        QTest::keyClick(Field, Qt::Key_Escape);

        EXPECT_EQ(Closed.count(), 1);
        EXPECT_EQ(Started.count(), 0);
    }
}

// CloseWithEscape is the state given to the check box; EndsTheRun is whether the run window should
// be gone right after the key.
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
        // Read straight after the key, inside the callback, to tell a run ended by Escape from one
        // that stays open and is left to the closer.
        OpenAfterEscape = Run.isVisible();
    };

    Dlg.btnOK->click();

    ASSERT_EQ(Closer.Runs(), 1);
    EXPECT_EQ(OpenAfterEscape, !C.EndsTheRun);
    // The same Escape must not also reach the dialog behind the run, where it would press Close.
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

/// A request to end the program, made while the application's event loop runs.
struct TEndCase {
    const char* Name;
    // A plain function pointer, so the rows can hold only lambdas that capture nothing; the dialog
    // comes in as the argument.
    void (*Request)(TparamFrm&);
};

class EndTest : public Dialog, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(EndTest, EndsTheProgram) {
    const TEndCase& C = GetParam();
    ShowActive();
    // Queued now but carried out only once exec() below is running. A request to quit made before
    // the loop starts would have no effect on it.
    QTimer::singleShot(0, &Dlg, [&] { C.Request(Dlg); });
    // Any value other than 0 would do. It makes a loop ended by the guard fail the comparison
    // below, as a normal end returns 0.
    constexpr int StillRunning = 99;
    TLoopGuard Guard([] { QApplication::exit(StillRunning); });

    EXPECT_EQ(QApplication::exec(), 0);
}

const TEndCase EndCases[] = {
    {"CloseButton",
     [](TparamFrm& D) {
         D.btnCancel->click();
     }},
    {"EscapeInAField",
     [](TparamFrm& D) {
         D.ieRadius->setFocus();
         PressOnKeyboard(Qt::Key_Escape);
     }},
    {"ClosingTheWindow",
     [](TparamFrm& D) {
         D.close();
     }},
};

INSTANTIATE_TEST_SUITE_P(Requests, EndTest, ::testing::ValuesIn(EndCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Accelerators -----------------------------------------------------------------------------

enum class TAccelerated { Toggles, Selects, Focuses, OpensAbout };

struct TAcceleratorCase {
    const char* Name;
    Qt::Key Letter;
    // A function instead of a pointer, because the table exists before any test has made its
    // dialog.
    QWidget* (*Target)(TparamFrm&);
    // Decides how the test waits for the result and what it compares.
    TAccelerated Effect;
};

class AcceleratorTest : public Dialog, public ::testing::WithParamInterface<TAcceleratorCase> {};

TEST_P(AcceleratorTest, AltWithTheLetterActs) {
    const TAcceleratorCase& C = GetParam();
    ShowActive();
    QWidget* Target = C.Target(Dlg);
    // Start from another field kind than the one an item's letter chooses, and from the Start
    // button, so that every effect shows.
    Dlg.rgPotItems->button(Target == Dlg.rgPotItems->button(pkNone) ? pkChaos : pkNone)->click();
    Dlg.btnOK->setFocus();
    const std::string Before = ChoicesShown(Dlg);
    // Null for the edit fields. Only the toggling and selecting cases use it, and their targets
    // are check boxes and field items.
    const auto* Button = qobject_cast<QAbstractButton*>(Target);
    const bool WasChecked = Button && Button->isChecked();
    TBoxAnswerer Answerer;

    PressOnKeyboard(C.Letter, Qt::AltModifier);

    // A button's accelerator clicks it the way a mouse would, pressed for a moment first.
    constexpr int Moment = 2000; // milliseconds at most
    switch (C.Effect) {
    case TAccelerated::Toggles:
        // Compared with the earlier state instead of a fixed one, as the boxes start differently:
        // Colored is off and the other three are on. The wait handles events and returns as soon
        // as the condition holds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Button->isChecked() != WasChecked; }, Moment));
        break;
    case TAccelerated::Selects:
        EXPECT_TRUE(QTest::qWaitFor([&] { return Button->isChecked(); }, Moment));
        EXPECT_EQ(Dlg.rgPotItems->checkedButton(), Button);
        break;
    case TAccelerated::Focuses:
        // No wait is needed here, since moving the focus involves no button press that has to end
        // first.
        EXPECT_EQ(QApplication::focusWidget(), Target);
        EXPECT_EQ(ChoicesShown(Dlg), Before);
        break;
    case TAccelerated::OpensAbout:
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Answerer.Seen().empty(); }, Moment));
        // The failed expectation above does not stop the test, so front() must be kept from an
        // empty list.
        if (!Answerer.Seen().empty()) {
            EXPECT_EQ(Answerer.Seen().front().Title, QStringLiteral("Quorvelin"));
        }
        EXPECT_EQ(ChoicesShown(Dlg), Before);
        break;
    }
    // The focus was on Start, so this shows that the letter did not press it as well.
    EXPECT_EQ(Dlg.findChildren<TmainFrm*>().size(), 0);
}

// Each kind gives a separate function that fits Target. A lambda that captured the kind could not
// be turned into a function pointer.
template <int Kind> QWidget* KindItem(TparamFrm& D) {
    return D.rgPotItems->button(Kind);
}

using E = TAccelerated;
// The lambdas name QWidget* as their return type because the members have more specific types, and
// the function pointer needs an exact match. The repulsive field has no row, as its caption has no
// underlined letter.
const TAcceleratorCase AcceleratorCases[] = {
    {"AltO_Colored", Qt::Key_O, [](TparamFrm& D) -> QWidget* { return D.cbColor; }, E::Toggles},
    {"AltT_Trace", Qt::Key_T, [](TparamFrm& D) -> QWidget* { return D.cbTrace; }, E::Toggles},
    {"AltW_CloseWithEscape", Qt::Key_W, [](TparamFrm& D) -> QWidget* { return D.cbEsc; },
     E::Toggles},
    {"AltU_ArrowKeys", Qt::Key_U, [](TparamFrm& D) -> QWidget* { return D.cbArrows; }, E::Toggles},
    {"AltD_Radius", Qt::Key_D, [](TparamFrm& D) -> QWidget* { return D.ieRadius; }, E::Focuses},
    {"AltM_Mass", Qt::Key_M, [](TparamFrm& D) -> QWidget* { return D.ieMass; }, E::Focuses},
    {"AltA_About", Qt::Key_A, [](TparamFrm& D) -> QWidget* { return D.btnAbout; }, E::OpensAbout},
    {"AltN_None", Qt::Key_N, KindItem<pkNone>, E::Selects},
    {"AltL_Linear", Qt::Key_L, KindItem<pkLinear>, E::Selects},
    {"AltS_Quadratic", Qt::Key_S, KindItem<pkQuadratic>, E::Selects},
    {"AltF_Corners", Qt::Key_F, KindItem<pkCorners>, E::Selects},
    {"AltR_Attractive", Qt::Key_R, KindItem<pkAttractive>, E::Selects},
    {"AltC_Chaos", Qt::Key_C, KindItem<pkChaos>, E::Selects},
};

INSTANTIATE_TEST_SUITE_P(Letters, AcceleratorTest, ::testing::ValuesIn(AcceleratorCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Dialog, AcceleratorCasesCoverEveryLetteredField) {
    std::set<int> Selected;
    // Goes back from each selecting row's widget to its kind through the group's ids, so the set
    // tells which fields the table really reaches.
    for (const TAcceleratorCase& C : AcceleratorCases)
        if (C.Effect == E::Selects)
            Selected.insert(Dlg.rgPotItems->id(qobject_cast<QAbstractButton*>(C.Target(Dlg))));
    // A caption without an underlined letter has no accelerator to try.
    std::set<int> Unlettered;
    // With the present captions only kind 5, the repulsive source, ends up here. Giving it a
    // letter would empty this set and call for a new row in the table.
    for (int Kind = 0; Kind < PotKindCount; ++Kind)
        if (QKeySequence::mnemonic(Dlg.rgPotItems->button(Kind)->text()).isEmpty())
            Unlettered.insert(Kind);
    EXPECT_TRUE(CoversEveryField(Selected, Unlettered));
}

// ---- About ------------------------------------------------------------------------------------

TEST_F(Dialog, AboutShowsTheCreditsBox) {
    TBoxAnswerer Answerer;

    Dlg.btnAbout->click();

    ASSERT_EQ(Answerer.Seen().size(), 1u);
    const TBoxSeen& Box = Answerer.Seen().front();
    EXPECT_EQ(Box.Title, QStringLiteral("Quorvelin"));
    // Unlike the error box for a bad field, this one has no icon.
    EXPECT_EQ(Box.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Box.Owner, &Dlg);
    // Only the presence of a text is required, so the credits can be reworded without touching
    // this test.
    EXPECT_FALSE(Box.Text.isEmpty());
}

} // namespace
