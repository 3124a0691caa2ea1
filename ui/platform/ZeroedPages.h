#pragma once

#include <cstddef>

/// Bytes of zeroed memory straight from the system, whose pages cost nothing until written
/// (a large black picture whose untouched parts stay free). Null when the system refuses.
/// Not through the allocator, which may hand out reused memory and clear it by writing every
/// page.
void* AllocateZeroedPages(std::size_t Bytes);
/// Gives back what AllocateZeroedPages(Bytes) gave.
void FreeZeroedPages(void* Pages, std::size_t Bytes);
