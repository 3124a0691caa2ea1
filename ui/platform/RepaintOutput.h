#pragma once

#include "ScreenOutput.h"

class QWidget;

/// The output through Qt's repaint: a change asks for a repaint of its area, and the window's
/// paint handler paints it from the picture. Used where no direct way exists (offscreen, and
/// platforms without one).
class TRepaintOutput : public TScreenOutput {
public:
    explicit TRepaintOutput(QWidget& Window) : FWindow(Window) {}

    bool DrawsExposures() const override { return false; }
    void Show(const QImage& Image, const QRect& Area) override;
    void Blacken(const std::vector<QRect>& Areas) override;

private:
    QWidget& FWindow;
};
