#pragma once

#include "Settings.h"

#include <cstdint>
#include <optional>

// The program-wide values, and the order in which they are written and read: the command line
// sets RunSeed once, before the dialog opens, and each run's window reads it as it is made; the
// dialog writes Settings as it starts a run, after making the run's window and before showing
// it: the window reads them as it is made (what the run before left) and at every tick. Nothing
// writes either while a run is on.

/// The settings of the current run.
extern TSettings Settings;
/// The seed every run's random generator starts from (the command line's --seed), or none for
/// a new seed from the clock each run.
extern std::optional<std::uint64_t> RunSeed;
