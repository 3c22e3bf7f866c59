// The locks of base/lock.h on Windows: a critical section, a condition variable that sleeps on it,
// and an SRW lock for one writer among many readers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/wait_deadline.h"

class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void Enter() noexcept { EnterCriticalSection(&m_section); }
    void Leave() noexcept { LeaveCriticalSection(&m_section); }
    CRITICAL_SECTION *Native() noexcept { return &m_section; }

private:
    CRITICAL_SECTION m_section;
};

class ConditionVariable {
public:
    ConditionVariable() noexcept = default;
    ConditionVariable(const ConditionVariable &) = delete;
    ConditionVariable &operator=(const ConditionVariable &) = delete;

    // Called with `section` entered, which it still holds on return. Sleeps until ready() holds or
    // the deadline passes; ready() is tested with `section` entered, before the first sleep and
    // after every wake. Returns its last value.
    template <typename Ready>
    bool SleepUntil(CriticalSection &section, const WaitDeadline &deadline, Ready ready) noexcept
    {
        while (!ready()) {
            const std::uint32_t leftMs = deadline.LeftMs();
            if (leftMs == 0) return false;
            SleepConditionVariableCS(&m_variable, section.Native(), leftMs);
        }
        return true;
    }
    void WakeOne() noexcept { WakeConditionVariable(&m_variable); }
    void WakeAll() noexcept { WakeAllConditionVariable(&m_variable); }

private:
    CONDITION_VARIABLE m_variable = CONDITION_VARIABLE_INIT;
};

// For process-wide locks: constant-initialised, usable before any constructor runs.
class SharedLock {
public:
    constexpr SharedLock() noexcept = default;
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

    void LockShared() noexcept { AcquireSRWLockShared(&m_lock); }
    void UnlockShared() noexcept { ReleaseSRWLockShared(&m_lock); }
    void Lock() noexcept { AcquireSRWLockExclusive(&m_lock); }
    void Unlock() noexcept { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};
