/*
 * Holds the one definition of each program-wide run value.
 */
#include "Globals.h"

TSettings Settings;
std::optional<std::uint64_t> RunSeed;
