#include "Colors.h"

#include "Vector.h"

#include <cmath>

namespace {

std::uint8_t Channel(double Intensity) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(RoundToInt32(Intensity * 255)));
}

} // namespace

TColor ColorFromFloats(double R, double G, double B) {
    return RGBColor(Channel(R), Channel(G), Channel(B));
}

TColor NextColor(std::int32_t& Frame) {
    // Wraps like a two's-complement counter without signed overflow.
    Frame = static_cast<std::int32_t>(static_cast<std::uint32_t>(Frame) + 1u);
    // Floor(n / 60) as an integer division rounding down: exact for every 32-bit n, and the
    // same value the floor of the double quotient gives.
    const std::int64_t Whole =
        Frame / FramesPerHueSegment - (Frame % FramesPerHueSegment < 0 ? 1 : 0);
    const std::int64_t Segment = Whole % 6;
    const double T = Frame / double(FramesPerHueSegment) - static_cast<double>(Whole);
    const double Fall = (1 - 0.9 * T) * 0.5;
    const double Rise = (1 - 0.9 * (1 - T)) * 0.5;
    switch (Segment) {
    case 0:
        return ColorFromFloats(0.5, Rise, 0.05);
    case 1:
        return ColorFromFloats(Fall, 0.5, 0.05);
    case 2:
        return ColorFromFloats(0.05, 0.5, Rise);
    case 3:
        return ColorFromFloats(0.05, Fall, 0.5);
    case 4:
        return ColorFromFloats(Rise, 0.05, 0.5);
    case 5:
        return ColorFromFloats(0.5, 0.05, Fall);
    default:
        // Only a wrapped, negative counter gets here (the remainder keeps the sign).
        return RGBColor(255, 0, 0);
    }
}
