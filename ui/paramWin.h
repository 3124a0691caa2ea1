#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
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

protected:
    /// Enter on an option or a field goes straight to the dialog, which presses Start.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateControls();
    void RunSimulation();
};
