#include "ZeroedPages.h"

#include <windows.h>

// Committed pages are zero, and Windows finds them physical memory only when first touched.
void* AllocateZeroedPages(std::size_t Bytes) {
    return VirtualAlloc(nullptr, Bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeZeroedPages(void* Pages, std::size_t) {
    VirtualFree(Pages, 0, MEM_RELEASE);
}
