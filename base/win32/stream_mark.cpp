/*
 * Marks streaming by the existence of a named mutex: it lasts while a handle to it is open in some
 * process, and the system closes the handles of a process that ends.
 */
#include "base/stream_mark.h"

#include <windows.h>

bool StreamMark::Take(const wchar_t *name) noexcept
{
    Release();
    // If the name exists already, this opens that mutex without owning it, which still counts as
    // taking the mark.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
    if (!mutex) return false;
    m_mark = reinterpret_cast<std::uintptr_t>(mutex);
    return true;
}

void StreamMark::Release() noexcept
{
    if (m_mark == kNone) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(m_mark);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    m_mark = kNone;
}

bool StreamMark::HeldAnywhere(const wchar_t *name) noexcept
{
    const HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name);
    if (!mutex) return false;
    // Closed at once, since a handle kept here would itself hold the mark.
    CloseHandle(mutex);
    return true;
}
