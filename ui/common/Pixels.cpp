/*
 * Converts rectangles between logical and device pixels, rounding outwards so that no partly
 * covered pixel is lost.
 */
#include "Pixels.h"

#include <cmath>

QRect DeviceCover(const QRect& Logical, double Ratio) {
    const int Left = static_cast<int>(std::floor(Logical.left() * Ratio));
    const int Top = static_cast<int>(std::floor(Logical.top() * Ratio));
    // right() is the last pixel inside, so 1 is added to reach the edge: x 1, width 3 at ratio 1.5
    // gives x 1, width 5.
    const int Right = static_cast<int>(std::ceil((Logical.right() + 1) * Ratio));
    const int Bottom = static_cast<int>(std::ceil((Logical.bottom() + 1) * Ratio));
    return QRect(Left, Top, Right - Left, Bottom - Top);
}

QRect LogicalCover(const QRect& Device, double Ratio) {
    // Negated so that NaN also becomes 1.
    if (!(Ratio > 0))
        Ratio = 1;
    const int Left = static_cast<int>(std::floor(Device.left() / Ratio));
    const int Top = static_cast<int>(std::floor(Device.top() / Ratio));
    const int Right = static_cast<int>(std::ceil((Device.right() + 1) / Ratio));
    const int Bottom = static_cast<int>(std::ceil((Device.bottom() + 1) / Ratio));
    return QRect(Left, Top, Right - Left, Bottom - Top);
}
