// The locks of the driver's threads, one interface on every platform: base/win32/win32_locks.h (a
// critical section, a condition variable and an SRW lock), base/posix/posix_locks.h (the standard
// library's).
//
//     CriticalSection m_lock;          // held for a few instructions, never across a wait
//     ConditionVariable m_wake;
//     {
//         CriticalSectionLock lock(m_lock);   // the lock is given up while it sleeps
//         m_wake.SleepUntil(m_lock, WaitDeadline::After(5000), [this] { return m_ready; });
//     }
//     m_wake.WakeOne();                // or WakeAll()
//
//     SharedLock g_lock;               // process-wide, usable before any constructor runs
//     g_lock.LockShared(); ... g_lock.UnlockShared();   // readers
//     g_lock.Lock(); ... g_lock.Unlock();               // the one writer
//
// ConditionVariable::SleepUntil is its one wait: it tests its condition under the lock before it
// sleeps and after each wake, early or not, until the condition holds or the deadline
// (base/wait_deadline.h) passes.
#pragma once

#if defined(_WIN32)
#include "base/win32/win32_locks.h"
#else
#include "base/posix/posix_locks.h"
#endif

// Holds a critical section for its scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection &section) noexcept : m_section(section) { m_section.Enter(); }
    ~CriticalSectionLock() { m_section.Leave(); }
    CriticalSectionLock(const CriticalSectionLock &) = delete;
    CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

private:
    CriticalSection &m_section;
};
