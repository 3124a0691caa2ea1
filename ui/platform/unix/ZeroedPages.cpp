#include "ZeroedPages.h"

#include <sys/mman.h>

// A private anonymous mapping: zero pages the kernel provides on first write.
void* AllocateZeroedPages(std::size_t Bytes) {
    void* Pages = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return Pages == MAP_FAILED ? nullptr : Pages;
}

void FreeZeroedPages(void* Pages, std::size_t Bytes) {
    munmap(Pages, Bytes);
}
