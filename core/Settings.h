#pragma once

#include <cstdint>

/// The force fields the particle can move in. The value is also the item's index in the
/// parameters dialog; any value above pkChaos acts as pkNone.
enum TPotKind : std::uint8_t {
    pkNone = 0,
    pkLinear = 1,
    pkQuadratic = 2,
    pkCorners = 3,
    pkAttractive = 4,
    pkRepulsive = 5,
    pkChaos = 6,
};

inline constexpr int PotKindCount = 7;

/// The values the parameters dialog hands to a run. All zero until the dialog fills them.
struct TSettings {
    std::uint8_t PotKind = 0;
    bool Colored = false;
    bool CloseOnEsc = false;
    bool LeaveTrace = false;
    bool ArrowForces = false;
    std::int32_t Radius = 0;
    /// The dialog's mass value times 100.
    std::int32_t Mass = 0;
};
