#include "paramWin.h"

#include "ErrorBox.h"
#include "Errors.h"
#include "IntText.h"
#include "IntegerEdit.h"
#include "Settings.h"
#include "mainWin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <memory>

namespace {

constexpr QSize ClientSize(406, 453);
constexpr int FontPixels = 11;

/// Tahoma where the desktop has it, else the desktop's own sans-serif, 11 pixels high.
QFont DialogFont() {
    QFont Font(QStringLiteral("Tahoma"));
    Font.setPixelSize(FontPixels);
    if (QFontInfo(Font).family().compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) != 0) {
        Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        Font.setPixelSize(FontPixels);
    }
    return Font;
}

std::int32_t FieldValue(const TIntegerEdit* Field) {
    return StrToInt(Field->text().toStdString());
}

} // namespace

TparamFrm::TparamFrm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(QStringLiteral("Parameters"));
    setFont(DialogFont());
    setFixedSize(ClientSize);
    CreateControls();
    FitFieldCaptions();
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

void TparamFrm::CreateControls() {
    rgPot = new QGroupBox(QStringLiteral("Potential Field"), this);
    rgPot->setGeometry(16, 16, 377, 177);
    rgPotItems = new QButtonGroup(this);
    // The items share the group's height evenly below its caption.
    constexpr int ItemsTop = 18;
    constexpr int ItemHeight = 22;
    for (int Kind = 0; Kind < PotKindCount; ++Kind) {
        auto* Item = new QRadioButton(QString::fromUtf8(PotKindCaptions[Kind]), rgPot);
        Item->setGeometry(8, ItemsTop + Kind * ItemHeight, 377 - 8 - 4, ItemHeight);
        rgPotItems->addButton(Item, Kind);
    }
    rgPotItems->button(pkNone)->setChecked(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Options"), this);
    GroupBox1->setGeometry(16, 208, 377, 193);

    cbColor = new QCheckBox(QStringLiteral("C&olored"), GroupBox1);
    cbColor->setGeometry(8, 24, 145, 17);
    cbTrace = new QCheckBox(QStringLiteral("Leave a &trace"), GroupBox1);
    cbTrace->setGeometry(8, 48, 145, 17);
    cbTrace->setChecked(true);
    cbEsc = new QCheckBox(QStringLiteral("Close &with Escape key"), GroupBox1);
    cbEsc->setGeometry(8, 72, 145, 17);
    cbEsc->setChecked(true);

    btnOK = new QPushButton(QStringLiteral("Start"), this);
    btnOK->setGeometry(230, 414, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TparamFrm::ExecuteSimulation);

    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setGeometry(318, 414, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &TparamFrm::CloseApp);

    cbArrows = new QCheckBox(QStringLiteral("&Use arrow keys to apply forces"), GroupBox1);
    cbArrows->setGeometry(8, 96, 225, 17);
    cbArrows->setChecked(true);

    btnAbout = new QPushButton(QStringLiteral("&About..."), this);
    btnAbout->setGeometry(16, 416, 75, 25);
    connect(btnAbout, &QPushButton::clicked, this, &TparamFrm::btnAboutClick);

    ieRadius = new TIntegerEdit(GroupBox1);
    ieRadius->setGeometry(56, 124, 57, 21);
    ieRadius->Min = 1;
    ieRadius->Max = 999;
    ieRadius->setMaxLength(3);
    ieRadius->setText(QStringLiteral("4"));
    Label1 = new QLabel(QStringLiteral("Ra&dius:"), GroupBox1);
    Label1->setGeometry(8, 128, 36, 13);
    Label1->setBuddy(ieRadius);

    ieMass = new TIntegerEdit(GroupBox1);
    ieMass->setGeometry(56, 156, 57, 21);
    ieMass->Min = 1;
    ieMass->Max = 100000;
    ieMass->setMaxLength(6);
    ieMass->setText(QStringLiteral("100"));
    Label2 = new QLabel(QStringLiteral("&Mass:"), GroupBox1);
    Label2->setGeometry(8, 160, 28, 13);
    Label2->setBuddy(ieMass);
    Label3 = new QLabel(QStringLiteral("(100 gives an easily controllable inertia)"), GroupBox1);
    Label3->setGeometry(128, 160, 190, 13);
    Label3->setBuddy(ieMass);

    // Labels fit their captions whatever font the desktop substitutes.
    for (QLabel* Label : {Label1, Label2, Label3})
        Label->adjustSize();

    QList<QWidget*> Chain;
    for (QAbstractButton* Item : rgPotItems->buttons())
        Chain << Item;
    Chain << cbColor << cbTrace << cbEsc << cbArrows << ieRadius << ieMass << btnOK << btnCancel
          << btnAbout;
    for (qsizetype I = 1; I < Chain.size(); ++I)
        setTabOrder(Chain[I - 1], Chain[I]);
}

void TparamFrm::FitFieldCaptions() {
    // The usual fallback for Tahoma, DejaVu Sans, runs wider: tighten the letters of the whole
    // dialog just enough that the longest field caption fits its line.
    int Excess = 0;
    int Letters = 1;
    for (QAbstractButton* Item : rgPotItems->buttons()) {
        const int Over = Item->sizeHint().width() - Item->width();
        if (Over > Excess) {
            Excess = Over;
            Letters = std::max<int>(1, Item->text().size());
        }
    }
    if (Excess == 0)
        return;
    QFont Tighter = font();
    Tighter.setLetterSpacing(QFont::AbsoluteSpacing, -(Excess + 1.0) / Letters);
    setFont(Tighter);
}

void TparamFrm::ExecuteSimulation() {
    ReportingExceptions([this] { RunSimulation(); });
}

void TparamFrm::RunSimulation() {
    // Freed when the run ends, and also when a field fails to convert before it is shown.
    const std::unique_ptr<TmainFrm> Window = std::make_unique<TmainFrm>(this);
    Settings.PotKind = static_cast<std::uint8_t>(rgPotItems->checkedId());
    Settings.Colored = cbColor->isChecked();
    Settings.CloseOnEsc = cbEsc->isChecked();
    Settings.LeaveTrace = cbTrace->isChecked();
    Settings.ArrowForces = cbArrows->isChecked();
    Settings.Radius = FieldValue(ieRadius);
    const std::int32_t MassValue = FieldValue(ieMass);
    if (MassValue < 1) {
        // A zero mass would fail every tick, a negative one turn every force around: only a
        // pasted text gets such a value past the field, and no run starts with it.
        ieMass->setFocus();
        throw ConvertError("Mass must be at least 1");
    }
    // The field holds at most six characters, so the product stays within 32 bits.
    Settings.Mass = MassValue * 100;
    Window->exec();
    // Take the keyboard back from the closed window, so that Enter starts the next run.
    activateWindow();
}

void TparamFrm::CloseApp() {
    QApplication::quit();
}

void TparamFrm::reject() {
    btnCancel->click();
}

void TparamFrm::btnAboutClick() {
    QMessageBox About(QMessageBox::NoIcon, QStringLiteral("Quorvelin"),
                      QStringLiteral("Brimfall %1, by the Brimfall developers.")
                          .arg(QStringLiteral(BRIMFALL_VERSION)),
                      QMessageBox::Ok, this);
    About.exec();
}
