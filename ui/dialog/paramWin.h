#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScreen;
class TIntegerEdit;

/// The parameters dialog, the program's main window: it picks the force field and the options,
/// and its Start button runs one simulation in a full-screen window.
class TparamFrm : public QDialog {
    Q_OBJECT

public:
    explicit TparamFrm(QWidget* Parent = nullptr);

    /// Where the dialog's font is wider than Tahoma, so that a field caption would not fit its
    /// line, narrows the letters of the whole dialog just as far as the longest caption needs.
    /// The dialog calls it once it has its font; with Tahoma or its stand-ins it changes nothing.
    void FitFieldCaptions();

    /// The screen a run goes full screen on: the one that holds most of the dialog.
    QScreen* RunScreen() const;
    /// Of the screen areas Areas, the index of the one that holds most of Frame; -1 when none
    /// holds any of it.
    static qsizetype MostOf(const QRect& Frame, const QList<QRect>& Areas);
    /// Where Frame's top-left corner goes so that Frame lies inside Area, moving as little as
    /// possible; a frame larger than Area keeps its top-left corner, title bar and close button
    /// on it.
    static QPoint PlacedInside(const QRect& Frame, const QRect& Area);

    QGroupBox* rgPot = nullptr;
    /// The radio items of rgPot; the checked item's id is the potential kind.
    QButtonGroup* rgPotItems = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* cbColor = nullptr;
    QCheckBox* cbTrace = nullptr;
    QCheckBox* cbEsc = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* cbArrows = nullptr;
    QPushButton* btnAbout = nullptr;
    TIntegerEdit* ieRadius = nullptr;
    QLabel* Label1 = nullptr;
    TIntegerEdit* ieMass = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

public slots:
    /// Runs one simulation with the dialog's choices and returns when its window closes.
    void ExecuteSimulation();
    /// Ends the program.
    void CloseApp();
    void btnAboutClick();
    /// Escape and the window's close button both mean Close.
    void reject() override;
    /// Puts the dialog back wholly on a screen when a change of the screens (one that shrank, or
    /// went) left part of it on none, where a window manager leaves it so.
    void KeepOnScreen();

protected:
    /// Enter on an option or a field goes straight to the dialog, which presses Start.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateControls();
    /// The "Potential Field" group, one item per field.
    void CreateFieldItems();
    /// The "Options" group: the options, radius and mass.
    void CreateOptions();
    void CreateButtons();
    /// The tab order, and Enter handed to the dialog from the options and fields.
    void ChainControls();
    void RunSimulation();
};
