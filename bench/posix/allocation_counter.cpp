// The shared library's imports are the slots of its global offset table that the dynamic linker
// filled in (jump slots, and global data slots for functions whose address is taken). RELRO makes
// them read-only after loading: a slot's page is made writable for the change and left so.
#include "bench/import_redirects.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Calls are counted, not bytes, and before the real function runs, so a failed call counts too.
// The counters are atomic because the module may allocate on several threads at once.
std::atomic<uint64_t> g_heap{0};
std::atomic<uint64_t> g_virtual{0};
std::atomic<uint64_t> g_events{0};

// Each forwarder counts, then calls what the slot held before.
void *(*g_malloc)(size_t);
void *(*g_calloc)(size_t, size_t);
void *(*g_realloc)(void *, size_t);
int (*g_posixMemalign)(void **, size_t, size_t);
void *(*g_alignedAlloc)(size_t, size_t);
void *(*g_new)(size_t);
void *(*g_newArray)(size_t);
void *(*g_newNothrow)(size_t, const std::nothrow_t &);
void *(*g_newArrayNothrow)(size_t, const std::nothrow_t &);
void *(*g_newAligned)(size_t, std::align_val_t);
void *(*g_newArrayAligned)(size_t, std::align_val_t);
void *(*g_mmap)(void *, size_t, int, int, int, off_t);
int (*g_eventfd)(unsigned int, int);
int (*g_pipe)(int *);
int (*g_pipe2)(int *, int);

// The forwarders call through their saved pointer without a check, so that pointer has to be
// filled in before a slot is redirected here.
void *CountedMalloc(size_t size)
{
    ++g_heap;
    return g_malloc(size);
}
void *CountedCalloc(size_t count, size_t size)
{
    ++g_heap;
    return g_calloc(count, size);
}
// Each call counts as one allocation, even when the block stays where it is or shrinks.
void *CountedRealloc(void *block, size_t size)
{
    ++g_heap;
    return g_realloc(block, size);
}
int CountedPosixMemalign(void **block, size_t alignment, size_t size)
{
    ++g_heap;
    return g_posixMemalign(block, alignment, size);
}
void *CountedAlignedAlloc(size_t alignment, size_t size)
{
    ++g_heap;
    return g_alignedAlloc(alignment, size);
}
// Where operator new comes from a shared C++ library, the malloc it makes goes through that
// library's own slot, not the module's, so one `new` counts once.
void *CountedNew(size_t size)
{
    ++g_heap;
    return g_new(size);
}
void *CountedNewArray(size_t size)
{
    ++g_heap;
    return g_newArray(size);
}
void *CountedNewNothrow(size_t size, const std::nothrow_t &tag)
{
    ++g_heap;
    return g_newNothrow(size, tag);
}
void *CountedNewArrayNothrow(size_t size, const std::nothrow_t &tag)
{
    ++g_heap;
    return g_newArrayNothrow(size, tag);
}
void *CountedNewAligned(size_t size, std::align_val_t alignment)
{
    ++g_heap;
    return g_newAligned(size, alignment);
}
void *CountedNewArrayAligned(size_t size, std::align_val_t alignment)
{
    ++g_heap;
    return g_newArrayAligned(size, alignment);
}
void *CountedMmap(void *address, size_t size, int protection, int flags, int descriptor, off_t offset)
{
    ++g_virtual;
    return g_mmap(address, size, protection, flags, descriptor, offset);
}
int CountedEventfd(unsigned int initial, int flags)
{
    ++g_events;
    return g_eventfd(initial, flags);
}
// A pipe counts as one event although it opens two descriptors.
int CountedPipe(int *ends)
{
    ++g_events;
    return g_pipe(ends);
}
int CountedPipe2(int *ends, int flags)
{
    ++g_events;
    return g_pipe2(ends, flags);
}

struct Redirect {
    const char *name;
    void *forwarder;
    void **original;
};

// Each entry needs the function as a plain address and the saved pointer as a place to store one,
// hence the two casts.
#define REDIRECT(name, fn, original)                                                                                   \
    {                                                                                                                  \
        name, reinterpret_cast<void *>(fn), reinterpret_cast<void **>(&original)                                       \
    }
// The names are spelled as in the symbol table, so the operators appear mangled: _Znwm is operator
// new(size_t), _Znam its array form. mmap and mmap64 share one forwarder and one saved pointer,
// which holds as long as both names lead to the same function, as on 64-bit Linux.
const import_redirects::Redirect kRedirects[] = {
    REDIRECT("malloc", CountedMalloc, g_malloc),
    REDIRECT("calloc", CountedCalloc, g_calloc),
    REDIRECT("realloc", CountedRealloc, g_realloc),
    REDIRECT("posix_memalign", CountedPosixMemalign, g_posixMemalign),
    REDIRECT("aligned_alloc", CountedAlignedAlloc, g_alignedAlloc),
    REDIRECT("_Znwm", CountedNew, g_new),
    REDIRECT("_Znam", CountedNewArray, g_newArray),
    REDIRECT("_ZnwmRKSt9nothrow_t", CountedNewNothrow, g_newNothrow),
    REDIRECT("_ZnamRKSt9nothrow_t", CountedNewArrayNothrow, g_newArrayNothrow),
    REDIRECT("_ZnwmSt11align_val_t", CountedNewAligned, g_newAligned),
    REDIRECT("_ZnamSt11align_val_t", CountedNewArrayAligned, g_newArrayAligned),
    REDIRECT("mmap", CountedMmap, g_mmap),
    REDIRECT("mmap64", CountedMmap, g_mmap),
    REDIRECT("eventfd", CountedEventfd, g_eventfd),
    REDIRECT("pipe", CountedPipe, g_pipe),
    REDIRECT("pipe2", CountedPipe2, g_pipe2),
};
#undef REDIRECT

}  // namespace

namespace import_redirects {

RedirectList Redirects()
{
    return {kRedirects, sizeof kRedirects / sizeof kRedirects[0]};
}

void WriteSlot(void **slot, void *value)
{
    // mprotect wants a page-aligned start, so the offset within the page is masked off: with
    // 4096-byte pages, a slot at 0x7f10a3c8 gives 0x7f10a000. A slot is an aligned pointer and
    // cannot straddle two pages, so one page is enough.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void *start = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(slot) & ~(page - 1));
    // When the page cannot be made writable the slot keeps its target, as writing to it would
    // crash.
    if (mprotect(start, page, PROT_READ | PROT_WRITE) != 0) return;
    *slot = value;
}

// The function slots the module's relocations fill in.
void ForEachImport(ModuleHandle module, const std::function<void(const char *name, void **slot)> &visit)
{
    // For a handle from dlopen, the link map gives the load address and the dynamic section.
    // Without it nothing is visited.
    link_map *map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
    // With a base of 0x7f0000000000, a value of 0x3c8 lies below it and becomes 0x7f00000003c8,
    // while 0x7f00000003c8 is taken as already relocated and kept.
    const ElfW(Addr) base = map->l_addr;
    // The dynamic linker has relocated these addresses in place on most systems, not on all.
    auto address = [base](ElfW(Addr) value) { return value < base ? base + value : value; };
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    // Index 0 holds the relocations of the procedure linkage table, index 1 the general ones;
    // `sizes` runs parallel, in bytes. The dynamic entries come in no fixed order, so all are
    // gathered before any is used.
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn) *entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym) *>(address(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char *>(address(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = reinterpret_cast<const ElfW(Rela) *>(address(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = reinterpret_cast<const ElfW(Rela) *>(address(entry->d_un.d_ptr));
            break;
        case DT_RELASZ:
            sizes[1] = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (!symbols || !names) return;
    for (int t = 0; t < 2; ++t) {
        // A missing table is skipped by the null test. The byte size becomes a count: 72 bytes of
        // 24-byte entries are 3 relocations.
        for (size_t k = 0; tables[t] && k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
            const ElfW(Rela) &relocation = tables[t][k];
            const auto type = ELF64_R_TYPE(relocation.r_info);
            // These are the two x86-64 relocation types that store a symbol's plain address in a
            // slot; others, such as relative ones, name no import to redirect.
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
            const ElfW(Sym) &symbol = symbols[ELF64_R_SYM(relocation.r_info)];
            // Global data slots also serve variables, which must not be taken for functions.
            // Symbols without a type are let through, since an undefined import may carry none.
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC && ELF64_ST_TYPE(symbol.st_info) != STT_NOTYPE) continue;
            // Unlike the addresses above, r_offset is still relative to the load address, so the
            // base is added without a test. A name with both a jump slot and a global data slot is
            // visited once for each.
            visit(names + symbol.st_name, reinterpret_cast<void **>(base + relocation.r_offset));
        }
    }
}

// The three loads are separate, so while other threads allocate the figures need not belong to one
// instant.
AllocationCounts CountsSoFar()
{
    return {g_heap.load(), g_virtual.load(), g_events.load()};
}

}  // namespace import_redirects
