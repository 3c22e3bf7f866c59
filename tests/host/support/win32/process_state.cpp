#include "tests/host/support/process_state.h"

#include <windows.h>
#include <winternl.h>

#include "tests/soak/process_figures.h"

namespace process_state {

double CpuSeconds()
{
    return process_figures::CpuSeconds();
}

std::uint32_t HandleCount()
{
    return process_figures::HandleCount();
}

// Counted over the handle values that name an object (Wine 8 answers GetProcessHandleCount with
// 0). Semaphores are left out: the driver makes none, and the C++ thread library of the emulator
// and the test makes them on first use.
std::map<std::string, int> OpenHandlesByType()
{
    using QueryObject = LONG(NTAPI *)(HANDLE, int, void *, ULONG, ULONG *);
    static const auto queryObject = reinterpret_cast<QueryObject>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::string, int> handles;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags)) continue;
        alignas(8) BYTE buffer[1024];
        ULONG length = 0;
        std::string type = "(unknown)";
        if (queryObject && queryObject(handle, 2 /* ObjectTypeInformation */, buffer, sizeof buffer, &length) == 0) {
            const auto *name = reinterpret_cast<const UNICODE_STRING *>(buffer);
            type.assign(name->Buffer, name->Buffer + name->Length / sizeof(wchar_t));
        }
        ++handles[type];
    }
    handles.erase("Semaphore");
    return handles;
}

std::uint64_t PrivateBytes()
{
    return process_figures::PrivateBytes();
}

bool PrivateBytesTellLeaks()
{
    return true;
}

bool StillMapped(const void *data, std::size_t size)
{
    const BYTE *bytes = static_cast<const BYTE *>(data);
    for (const BYTE *page = bytes; page < bytes + size; page += 4096) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(page, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
    }
    return true;
}

}  // namespace process_state
