#pragma once

#include <cstdint>

/// A 24-bit RGB colour: red in the low byte, then green, then blue.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
/// Frames each hue transition of the colour cycle takes; six make a whole turn.
inline constexpr int FramesPerHueSegment = 60;

constexpr TColor RGBColor(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    return TColor(R) | (TColor(G) << 8) | (TColor(B) << 16);
}
constexpr std::uint8_t RedOf(TColor C) {
    return C & 0xFF;
}
constexpr std::uint8_t GreenOf(TColor C) {
    return (C >> 8) & 0xFF;
}
constexpr std::uint8_t BlueOf(TColor C) {
    return (C >> 16) & 0xFF;
}

/// The colour with channels Round(x * 255), ties to even; each channel keeps only the low 8 bits
/// of its rounded value.
TColor ColorFromFloats(double R, double G, double B);

/// Advances the frame counter (wrapping from 2147483647 to -2147483648) and returns the colour of
/// the new frame on the half-intensity hue wheel red, yellow, green, cyan, blue, magenta.
TColor NextColor(std::int32_t& Frame);
