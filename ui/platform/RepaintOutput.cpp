/*
 * Both calls only queue repaints: device pixels become covering logical rectangles, which
 * QWidget::update takes, and no pixel is drawn here.
 */
#include "RepaintOutput.h"

#include "Pixels.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

void TRepaintOutput::Show(const QImage& Image, const QRect& Area) {
    FWindow.update(LogicalCover(Area, Image.devicePixelRatio()));
}

void TRepaintOutput::Blacken(const std::vector<QRect>& Areas) {
    QRegion Region;
    for (const QRect& Area : Areas)
        Region += LogicalCover(Area, FWindow.devicePixelRatioF());
    FWindow.update(Region);
}
