#pragma once

#include <cstdint>

/// The force fields the particle can move in. The value is also the item's index in the
/// parameters dialog; any value from pkFirstUnknown on acts as pkNone.
///
/// A new field goes last, before pkFirstUnknown. The compiler then asks for its force
/// (FieldForce) and its caption in the dialog (PotKindCaptions); the dialog makes room for its
/// item. The tests then ask for theirs, each naming the field: every table of cases that goes
/// through all fields checks that it has one for each (tests/common/FieldCoverage.h), the
/// field's seeded run wants its digest (tests/core/golden/seeded.sha256), and
/// core.trace.reference_fields its name, force and a run in the reference model
/// (tests/core/reference_trace.py). The fields are also listed in prose, to be kept in step by
/// hand: README.md, the package's description (CMakeLists.txt), the manual page
/// (data/brimfall.1.in) and the AppStream metadata (data/org.brimfall.brimfall.metainfo.xml).
enum TPotKind : std::uint8_t {
    pkNone = 0,
    pkLinear = 1,
    pkQuadratic = 2,
    pkCorners = 3,
    pkAttractive = 4,
    pkRepulsive = 5,
    pkChaos = 6,
    /// No field: the first value that names none, whatever fields are added before it.
    pkFirstUnknown,
};

/// How many fields there are.
inline constexpr int PotKindCount = pkFirstUnknown;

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
