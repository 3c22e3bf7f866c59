// Counts what a loaded driver allocates, by pointing its import slots for the heap and event
// functions at counting forwarders: the import table on Windows (win32/), the global offset table
// of the shared library on Linux (posix/), redirected by one copy of the logic
// (allocation_counter.cpp). The module's code is untouched; only calls it makes through its own
// imports are seen (on Windows the runtime is linked in statically, so its
// operator new calls malloc through them; on Linux operator new is an import of its own).
#pragma once

#include <cstdint>

#include "tools/installed-driver/installed_driver.h"

struct AllocationCounts {
    uint64_t heapAllocations = 0;     // malloc, calloc, realloc; HeapAlloc, LocalAlloc, ...; operator new
    uint64_t virtualAllocations = 0;  // VirtualAlloc; mmap
    uint64_t eventsCreated = 0;       // CreateEvent*; eventfd and pipes
};

class AllocationCounter {
public:
    ~AllocationCounter();
    // Redirects the module's imports; false when none of them was found. One module at a time.
    bool Attach(ModuleHandle module);
    void Detach();
    AllocationCounts Counts() const;

private:
    ModuleHandle m_module = nullptr;
};
