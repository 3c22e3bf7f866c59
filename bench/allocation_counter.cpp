/*
 * Swaps a module's import slots for forwarders and later puts the saved pointers back, matching by
 * name against one list of redirects that both passes share. The saved pointers live in that list,
 * not in the object.
 */
#include "bench/allocation_counter.h"

#include <cstring>

#include "bench/import_redirects.h"

using namespace import_redirects;

AllocationCounter::~AllocationCounter()
{
    Detach();
}

bool AllocationCounter::Attach(ModuleHandle module)
{
    Detach();
    bool any = false;
    ForEachImport(module, [&](const char *name, void **slot) {
        for (const Redirect &redirect : Redirects()) {
            // Saving a slot that already holds the forwarder would lose the real function Detach
            // has to restore.
            if (std::strcmp(name, redirect.name) != 0 || *slot == redirect.forwarder) continue;
            *redirect.original = *slot;
            WriteSlot(slot, redirect.forwarder);
            any = true;
        }
    });
    if (any) m_module = module;
    return any;
}

void AllocationCounter::Detach()
{
    if (!m_module) return;
    ForEachImport(m_module, [&](const char *name, void **slot) {
        for (const Redirect &redirect : Redirects()) {
            if (std::strcmp(name, redirect.name) == 0 && *slot == redirect.forwarder)
                WriteSlot(slot, *redirect.original);
        }
    });
    m_module = nullptr;
}

AllocationCounts AllocationCounter::Counts() const
{
    return CountsSoFar();
}
