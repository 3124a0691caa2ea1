#include "paramWin.h"

#include "ErrorBox.h"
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
#include <stdexcept>

namespace {

constexpr QSize ClientSize(406, 453);

// A normal top-level window rather than a dialog: X11 window managers keep a dialog above every
// other window of its program, the full-screen run included, and some (xfwm4) give the keyboard
// to a window of their own when the run ends. Title and close button only; the size is fixed.
constexpr Qt::WindowFlags FrameFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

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

TIntegerEdit* NewField(QWidget* Parent, const QRect& Geometry, std::int32_t Min, std::int32_t Max,
                       int Length, const QString& Text) {
    auto* Field = new TIntegerEdit(Parent);
    Field->setGeometry(Geometry);
    Field->Min = Min;
    Field->Max = Max;
    Field->setMaxLength(Length);
    Field->setText(Text);
    return Field;
}

QLabel* NewLabel(const QString& Caption, QWidget* Parent, const QRect& Geometry, QWidget* Buddy) {
    auto* Label = new QLabel(Caption, Parent);
    Label->setGeometry(Geometry);
    Label->setBuddy(Buddy);
    // Labels fit their captions whatever font the desktop substitutes.
    Label->adjustSize();
    return Label;
}

std::int32_t FieldValue(const TIntegerEdit* Field) {
    return StrToInt(Field->text().toStdString());
}

} // namespace

TparamFrm::TparamFrm(QWidget* Parent) : QDialog(Parent, FrameFlags) {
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

    ieRadius = NewField(GroupBox1, QRect(56, 124, 57, 21), 1, 999, 3, QStringLiteral("4"));
    Label1 = NewLabel(QStringLiteral("Ra&dius:"), GroupBox1, QRect(8, 128, 36, 13), ieRadius);
    ieMass = NewField(GroupBox1, QRect(56, 156, 57, 21), 1, 100000, 6, QStringLiteral("100"));
    Label2 = NewLabel(QStringLiteral("&Mass:"), GroupBox1, QRect(8, 160, 28, 13), ieMass);
    Label3 = NewLabel(QStringLiteral("(100 gives an easily controllable inertia)"), GroupBox1,
                      QRect(128, 160, 190, 13), ieMass);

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
        throw std::out_of_range("Mass must be at least 1");
    }
    // The field keeps its value at or below 100000, so the product stays within 32 bits.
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
