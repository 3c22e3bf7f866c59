// Counts what a loaded module allocates, by pointing its import-table entries for the heap and
// event functions at counting forwarders. The module's code is untouched; only calls it makes
// through its own imports are seen (the runtime is linked statically, so its operator new calls
// malloc through them too).
#pragma once

#include <windows.h>

#include <cstdint>

struct AllocationCounts {
    uint64_t heapAllocations = 0;  // malloc, calloc, realloc, HeapAlloc, HeapReAlloc, LocalAlloc, GlobalAlloc
    uint64_t virtualAllocations = 0;
    uint64_t eventsCreated = 0;  // CreateEventA/W, CreateEventExA/W
};

class AllocationCounter {
public:
    ~AllocationCounter();
    // Redirects the module's imports; false when none of them was found. One module at a time.
    bool Attach(HMODULE module);
    void Detach();
    AllocationCounts Counts() const;

private:
    HMODULE m_module = nullptr;
};
