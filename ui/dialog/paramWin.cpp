#include "paramWin.h"

#include "ErrorBox.h"
#include "Globals.h"
#include "IntText.h"
#include "IntegerEdit.h"
#include "LastFrame.h"
#include "Platform.h"
#include "Settings.h"
#include "mainWin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace {

/// The dialog captions of the potential kinds, in kind order (UTF-8; '&' marks the accelerator).
constexpr auto PotKindCaptions = std::to_array<const char*>({
    "&None",
    "&Linear (gravity, vertical)",
    "Quadratic (&spring, horizontal)",
    "&Four attractive sources located at the screen's corners",
    "Attractive 1/&r\u00b2 source located at the origin (point mass or charge)",
    "Repulsive 1/r\u00b2 source located at the origin (point charge)",
    "&Chaos",
});
static_assert(PotKindCaptions.size() == PotKindCount,
              "every force field needs its caption in the dialog, and only the fields have one");

// The dialog's layout, in logical pixels. The "Potential Field" group holds one item per field,
// and all below it moves down with it; seven fields give the sizes the dialog always had.
constexpr int Margin = 16;
constexpr int GroupWidth = 377;
/// The first item of the fields' group, below its caption, and the height each item takes.
constexpr int ItemsTop = 18;
constexpr int ItemHeight = 22;
constexpr int FieldsHeight = ItemsTop + PotKindCount * ItemHeight + 5;
constexpr int OptionsTop = Margin + FieldsHeight + 15;
constexpr int OptionsHeight = 193;
constexpr int ButtonsTop = OptionsTop + OptionsHeight + 13;
constexpr QSize ClientSize(406, ButtonsTop + 39);

// A normal top-level window rather than a dialog: X11 window managers keep a dialog above every
// other window of its program, the full-screen run included, and some (xfwm4) give the keyboard
// to a window of their own when the run ends. Title and close button only; the size is fixed.
constexpr Qt::WindowFlags FrameFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

constexpr int FontPixels = 11;

/// The faces the dialog asks for, best first. Where Tahoma is missing, a face with Arial's widths
/// stands in: at 11 pixels it is within three pixels of Tahoma on the dialog's widest label, where
/// DejaVu Sans runs 32 pixels wider. Liberation Sans comes with the package; Arimo is its twin.
constexpr std::array<const char*, 4> DialogFaces = {"Tahoma", "Liberation Sans", "Arimo", "Arial"};

/// The first of those the desktop has, else its own sans-serif, 11 pixels high, on whole pixels.
QFont DialogFont() {
    QFont Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const char* Face : DialogFaces) {
        if (QFontDatabase::hasFamily(QLatin1String(Face))) {
            Font = QFont(QLatin1String(Face));
            break;
        }
    }
    Font.setPixelSize(FontPixels);
    // Letters on whole pixels, as Tahoma is drawn where it comes from. With the light hinting
    // of Linux desktops the arm of an r and the stem of the n after it often share a grey
    // column at this size, and "corners" reads as "comers".
    Font.setHintingPreference(QFont::PreferFullHinting);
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
    // Looked at once the change has been handled everywhere, window manager included.
    const auto Watch = [this](QScreen* Screen) {
        connect(Screen, &QScreen::geometryChanged, this, &TparamFrm::KeepOnScreen,
                Qt::QueuedConnection);
        connect(Screen, &QScreen::availableGeometryChanged, this, &TparamFrm::KeepOnScreen,
                Qt::QueuedConnection);
    };
    for (QScreen* Screen : QGuiApplication::screens())
        Watch(Screen);
    connect(qApp, &QGuiApplication::screenAdded, this, Watch);
    connect(qApp, &QGuiApplication::screenRemoved, this, &TparamFrm::KeepOnScreen,
            Qt::QueuedConnection);
    ShowAgainWhereDrawingMayBeLost(this);
}

void TparamFrm::CreateControls() {
    CreateFieldItems();
    CreateOptions();
    CreateButtons();
    ChainControls();
}

void TparamFrm::CreateFieldItems() {
    rgPot = new QGroupBox(QStringLiteral("Potential Field"), this);
    rgPot->setGeometry(Margin, Margin, GroupWidth, FieldsHeight);
    rgPotItems = new QButtonGroup(this);
    // The items share the group's height evenly below its caption.
    for (int Kind = 0; Kind < PotKindCount; ++Kind) {
        auto* Item = new QRadioButton(QString::fromUtf8(PotKindCaptions[Kind]), rgPot);
        Item->setGeometry(8, ItemsTop + Kind * ItemHeight, GroupWidth - 8 - 4, ItemHeight);
        rgPotItems->addButton(Item, Kind);
    }
    rgPotItems->button(pkNone)->setChecked(true);
}

void TparamFrm::CreateOptions() {
    // The options' places are within their group.
    GroupBox1 = new QGroupBox(QStringLiteral("Options"), this);
    GroupBox1->setGeometry(Margin, OptionsTop, GroupWidth, OptionsHeight);

    cbColor = new QCheckBox(QStringLiteral("C&olored"), GroupBox1);
    cbColor->setGeometry(8, 24, 145, 17);
    cbTrace = new QCheckBox(QStringLiteral("Leave a &trace"), GroupBox1);
    cbTrace->setGeometry(8, 48, 145, 17);
    cbTrace->setChecked(true);
    cbEsc = new QCheckBox(QStringLiteral("Close &with Escape key"), GroupBox1);
    cbEsc->setGeometry(8, 72, 145, 17);
    cbEsc->setChecked(true);
    cbArrows = new QCheckBox(QStringLiteral("&Use arrow keys to apply forces"), GroupBox1);
    cbArrows->setGeometry(8, 96, 225, 17);
    cbArrows->setChecked(true);

    ieRadius = NewField(GroupBox1, QRect(56, 124, 57, 21), 1, 999, 3, QStringLiteral("4"));
    Label1 = NewLabel(QStringLiteral("Ra&dius:"), GroupBox1, QRect(8, 128, 36, 13), ieRadius);
    ieMass = NewField(GroupBox1, QRect(56, 156, 57, 21), 1, 100000, 6, QStringLiteral("100"));
    Label2 = NewLabel(QStringLiteral("&Mass:"), GroupBox1, QRect(8, 160, 28, 13), ieMass);
    Label3 = NewLabel(QStringLiteral("(100 gives an easily controllable inertia)"), GroupBox1,
                      QRect(128, 160, 190, 13), ieMass);
}

void TparamFrm::CreateButtons() {
    btnOK = new QPushButton(QStringLiteral("Start"), this);
    btnOK->setGeometry(230, ButtonsTop, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TparamFrm::ExecuteSimulation);

    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setGeometry(318, ButtonsTop, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &TparamFrm::CloseApp);

    btnAbout = new QPushButton(QStringLiteral("&About..."), this);
    btnAbout->setGeometry(Margin, ButtonsTop + 2, 75, 25);
    connect(btnAbout, &QPushButton::clicked, this, &TparamFrm::btnAboutClick);
}

void TparamFrm::ChainControls() {
    QList<QWidget*> Chain;
    for (QAbstractButton* Item : rgPotItems->buttons())
        Chain << Item;
    Chain << cbColor << cbTrace << cbEsc << cbArrows << ieRadius << ieMass << btnOK << btnCancel
          << btnAbout;
    for (qsizetype I = 1; I < Chain.size(); ++I)
        setTabOrder(Chain[I - 1], Chain[I]);

    // Under GNOME's and GTK's themes (the theme Qt picks on GNOME, Xfce, Cinnamon and MATE)
    // Return and Enter press a focused button as Space does: they would tick the focused option
    // instead of starting the run, and the group boxes swallow them on their way from a field
    // to the dialog. The options and the fields hand them to the dialog first; a push button
    // keeps them, so that Enter presses the focused button as everywhere.
    for (QWidget* Control : Chain) {
        if (!qobject_cast<QPushButton*>(Control))
            Control->installEventFilter(this);
    }
}

bool TparamFrm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* Key = static_cast<QKeyEvent*>(Event);
        if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
            // The dialog's own handling: the default button, Start, for a plain Enter.
            QDialog::keyPressEvent(Key);
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TparamFrm::FitFieldCaptions() {
    const auto CaptionsFit = [this] {
        const QList<QAbstractButton*> Items = rgPotItems->buttons();
        return std::all_of(Items.begin(), Items.end(), [](const QAbstractButton* Item) {
            return Item->sizeHint().width() <= Item->width();
        });
    };
    // Narrower letters keep their gaps in proportion, where a tighter letter spacing closes the
    // gaps first and soon makes "rn" read as "m". Below semi-condensed the text would be hard to
    // read: a caption that still does not fit is cut at the group's edge instead.
    QFont Narrower = font();
    for (int Stretch = QFont::Unstretched - 1; Stretch >= QFont::SemiCondensed && !CaptionsFit();
         --Stretch) {
        Narrower.setStretch(Stretch);
        setFont(Narrower);
    }
}

namespace {

QList<QRect> ScreenAreas(const QList<QScreen*>& Screens) {
    QList<QRect> Areas;
    for (const QScreen* Screen : Screens)
        Areas << Screen->geometry();
    return Areas;
}

} // namespace

qsizetype TparamFrm::MostOf(const QRect& Frame, const QList<QRect>& Areas) {
    qsizetype Best = -1;
    qint64 BestPixels = 0;
    for (qsizetype I = 0; I < Areas.size(); ++I) {
        const QRect Common = Frame & Areas[I];
        const qint64 Pixels = Common.isEmpty() ? 0 : qint64(Common.width()) * Common.height();
        if (Pixels > BestPixels) {
            Best = I;
            BestPixels = Pixels;
        }
    }
    return Best;
}

QPoint TparamFrm::PlacedInside(const QRect& Frame, const QRect& Area) {
    const auto Placed = [](int Start, int Length, int AreaStart, int AreaLength) {
        // Back from the far edge first, then from the near one, which wins when it is too long.
        return std::max(std::min(Start, AreaStart + AreaLength - Length), AreaStart);
    };
    return QPoint(Placed(Frame.x(), Frame.width(), Area.x(), Area.width()),
                  Placed(Frame.y(), Frame.height(), Area.y(), Area.height()));
}

QScreen* TparamFrm::RunScreen() const {
    if (!TopLevelPositionsKnown())
        return screen();
    const QList<QScreen*> Screens = QGuiApplication::screens();
    const qsizetype Holding = MostOf(frameGeometry(), ScreenAreas(Screens));
    return Holding >= 0 ? Screens[Holding] : screen();
}

void TparamFrm::KeepOnScreen() {
    if (!isVisible() || !TopLevelPositionsKnown())
        return;
    const QList<QScreen*> Screens = QGuiApplication::screens();
    const QRect Frame = frameGeometry();
    // Across two monitors is on the screens all the same: only a part off every screen counts.
    QRegion Off(Frame);
    for (const QScreen* Screen : Screens)
        Off -= Screen->geometry();
    if (Off.isEmpty())
        return;
    const qsizetype Holding = MostOf(Frame, ScreenAreas(Screens));
    const QScreen* Target = Holding >= 0 ? Screens[Holding] : QGuiApplication::primaryScreen();
    if (Target)
        move(PlacedInside(Frame, Target->availableGeometry()));
}

void TparamFrm::ExecuteSimulation() {
    ReportingExceptions([this] { RunSimulation(); });
}

void TparamFrm::RunSimulation() {
    // Freed when the run ends, and also when a field fails to convert before it is shown.
    const std::unique_ptr<TmainFrm> Window = std::make_unique<TmainFrm>(this, RunScreen());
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
    // On Wayland the dialog goes before the program ends, once the answer to its last frame is
    // in (see AfterLastFrame).
    if (!FrameAnswerMayCome(*this)) {
        QApplication::quit();
        return;
    }
    AfterLastFrame(*this, [this] {
        hide();
        QApplication::quit();
    });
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
