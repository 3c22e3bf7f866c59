// What the allocation counter's platform files (win32/, posix/) give its one copy of Attach and
// Detach (allocation_counter.cpp): the counting forwarders by import name, a walk over the
// module's import slots, a write to one, and the counts so far.
#pragma once

#include <functional>

#include "bench/allocation_counter.h"

namespace import_redirects {

struct Redirect {
    const char *name;
    void *forwarder;
    void **original;  // where the module's own target is kept
};

struct RedirectList {
    const Redirect *begin() const { return first; }
    const Redirect *end() const { return first + count; }
    const Redirect *first;
    std::size_t count;
};

RedirectList Redirects();
// Calls `visit(name, slot)` for every function slot of the module's imports.
void ForEachImport(ModuleHandle module, const std::function<void(const char *name, void **slot)> &visit);
void WriteSlot(void **slot, void *value);
AllocationCounts CountsSoFar();

}  // namespace import_redirects
