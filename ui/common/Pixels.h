#pragma once

#include <QRect>

/// The device pixels that cover Logical (logical pixels) at the device pixel ratio Ratio: its
/// edges times Ratio, rounded outwards. At a whole ratio, exactly Logical times Ratio.
QRect DeviceCover(const QRect& Logical, double Ratio);
/// The logical pixels that cover Device (device pixels) at Ratio: its edges divided by Ratio,
/// rounded outwards. A ratio that is not positive counts as 1.
QRect LogicalCover(const QRect& Device, double Ratio);
