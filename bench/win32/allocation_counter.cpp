/*
 * Supplies the Windows side of counting a module's heap, VirtualAlloc and event-creation calls
 * through its import table. A table pairs import names with wrappers; a walk over a loaded module
 * finds the slots that hold its imports, and a slot is changed by lifting its page protection for
 * the write. Each wrapper adds one to a shared counter and passes its arguments on to the
 * original. Calls that do not go through a redirected slot are not seen.
 */
#include "bench/import_redirects.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace {

// Atomic because several threads may allocate at once. The counters are not reset here, so the
// cost of a stretch of work is the difference between two readings.
std::atomic<uint64_t> g_heap{0};
std::atomic<uint64_t> g_virtual{0};
std::atomic<uint64_t> g_events{0};

using MallocFn = void *(__cdecl *)(size_t);
using CallocFn = void *(__cdecl *)(size_t, size_t);
using ReallocFn = void *(__cdecl *)(void *, size_t);
using HeapAllocFn = LPVOID(WINAPI *)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI *)(HANDLE, DWORD, LPVOID, SIZE_T);
using LocalAllocFn = HLOCAL(WINAPI *)(UINT, SIZE_T);
using GlobalAllocFn = HGLOBAL(WINAPI *)(UINT, SIZE_T);
using VirtualAllocFn = LPVOID(WINAPI *)(LPVOID, SIZE_T, DWORD, DWORD);
using CreateEventWFn = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
using CreateEventAFn = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using CreateEventExWFn = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
using CreateEventExAFn = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LPCSTR, DWORD, DWORD);

// The originals, null at first and filled through the address in each table entry. This must
// happen before a slot leads to the wrapper, which would otherwise call through null.
MallocFn g_malloc;
CallocFn g_calloc;
ReallocFn g_realloc;
HeapAllocFn g_heapAlloc;
HeapReAllocFn g_heapReAlloc;
LocalAllocFn g_localAlloc;
GlobalAllocFn g_globalAlloc;
VirtualAllocFn g_virtualAlloc;
CreateEventWFn g_createEventW;
CreateEventAFn g_createEventA;
CreateEventExWFn g_createEventExW;
CreateEventExAFn g_createEventExA;

// Like the other wrappers, this keeps the calling convention and signature of what it replaces,
// since callers are compiled for those. The count goes up before the call, so failed requests
// count too.
void *__cdecl CountedMalloc(size_t size)
{
    ++g_heap;
    return g_malloc(size);
}
void *__cdecl CountedCalloc(size_t count, size_t size)
{
    ++g_heap;
    return g_calloc(count, size);
}
// Counts as one allocation even when the block is resized in place.
void *__cdecl CountedRealloc(void *block, size_t size)
{
    ++g_heap;
    return g_realloc(block, size);
}
// If malloc calls HeapAlloc in turn, that adds a second count only when the inner call also goes
// through a redirected slot.
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    ++g_heap;
    return g_heapAlloc(heap, flags, size);
}
LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size)
{
    ++g_heap;
    return g_heapReAlloc(heap, flags, block, size);
}
HLOCAL WINAPI CountedLocalAlloc(UINT flags, SIZE_T size)
{
    ++g_heap;
    return g_localAlloc(flags, size);
}
HGLOBAL WINAPI CountedGlobalAlloc(UINT flags, SIZE_T size)
{
    ++g_heap;
    return g_globalAlloc(flags, size);
}
// Counts calls, not bytes: reserving and then committing a range in two calls counts twice.
LPVOID WINAPI CountedVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect)
{
    ++g_virtual;
    return g_virtualAlloc(address, size, type, protect);
}
// Opening an existing named event through this call counts as well.
HANDLE WINAPI CountedCreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual, BOOL initial, LPCWSTR name)
{
    ++g_events;
    return g_createEventW(attributes, manual, initial, name);
}
HANDLE WINAPI CountedCreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual, BOOL initial, LPCSTR name)
{
    ++g_events;
    return g_createEventA(attributes, manual, initial, name);
}
HANDLE WINAPI CountedCreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access)
{
    ++g_events;
    return g_createEventExW(attributes, name, flags, access);
}
HANDLE WINAPI CountedCreateEventExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags, DWORD access)
{
    ++g_events;
    return g_createEventExA(attributes, name, flags, access);
}

// Takes the address of the g_ pointer, not its value, so that the original can be stored there
// later.
#define REDIRECT(name, fn, original)                                                                                   \
    {                                                                                                                  \
        name, reinterpret_cast<void *>(fn), reinterpret_cast<void **>(&original)                                       \
    }
// CreateEvent is a macro for the A or W function, so imports carry the suffixed names and each
// needs its own entry. Another counted function needs a type, a pointer, a wrapper and a line
// here.
const import_redirects::Redirect kRedirects[] = {
    REDIRECT("malloc", CountedMalloc, g_malloc),
    REDIRECT("calloc", CountedCalloc, g_calloc),
    REDIRECT("realloc", CountedRealloc, g_realloc),
    REDIRECT("HeapAlloc", CountedHeapAlloc, g_heapAlloc),
    REDIRECT("HeapReAlloc", CountedHeapReAlloc, g_heapReAlloc),
    REDIRECT("LocalAlloc", CountedLocalAlloc, g_localAlloc),
    REDIRECT("GlobalAlloc", CountedGlobalAlloc, g_globalAlloc),
    REDIRECT("VirtualAlloc", CountedVirtualAlloc, g_virtualAlloc),
    REDIRECT("CreateEventW", CountedCreateEventW, g_createEventW),
    REDIRECT("CreateEventA", CountedCreateEventA, g_createEventA),
    REDIRECT("CreateEventExW", CountedCreateEventExW, g_createEventExW),
    REDIRECT("CreateEventExA", CountedCreateEventExA, g_createEventExA),
};
#undef REDIRECT

}  // namespace

namespace import_redirects {

RedirectList Redirects()
{
    return {kRedirects, sizeof kRedirects / sizeof kRedirects[0]};
}

// Import slots may lie in read-only pages, where a plain write would fault. If the protection
// cannot be changed, the slot stays as it was and the caller is not told.
void WriteSlot(void **slot, void *value)
{
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return;
    *slot = value;
    // Puts the old protection back. The last argument must not be null or the call fails, so old
    // is reused for it.
    VirtualProtect(slot, sizeof *slot, old, &old);
}

// The imports by name; those by ordinal are none of the counted ones.
void ForEachImport(ModuleHandle module, const std::function<void(const char *name, void **slot)> &visit)
{
    // The handle of a loaded module is its base address, and the offsets in its headers count from
    // there.
    auto *base = reinterpret_cast<BYTE *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return;
    for (auto *descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // The loader overwrites the FirstThunk array with function addresses, so names come from
        // OriginalFirstThunk when it is present. The arrays run in parallel: entry 3 of one names
        // slot 3 of the other.
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + (descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // Such an entry holds a number, not the offset of a name record, so it must not reach
            // the lookup below.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            // Passes the slot's address, so the visitor can both read the current function and
            // hand the slot to WriteSlot.
            visit(reinterpret_cast<const char *>(byName->Name), reinterpret_cast<void **>(&slots->u1.Function));
        }
    }
}

// Three separate loads: while other threads allocate, the totals need not belong to one instant.
AllocationCounts CountsSoFar()
{
    return {g_heap.load(), g_virtual.load(), g_events.load()};
}

}  // namespace import_redirects
