// The locks of the driver's threads, one interface on every platform: base/win32/win32_locks.h (a
// critical section, a condition variable and an SRW lock), base/posix/posix_locks.h (the standard
// library's).
//
//     CriticalSection m_lock;          // held for a few instructions, never across a wait
//     ConditionVariable m_wake;
//     {
//         CriticalSectionLock lock(m_lock);
//         while (!ready) m_wake.Sleep(m_lock, 20);  // the lock is given up while it sleeps
//     }
//     m_wake.WakeOne();                // or WakeAll()
//
//     SharedLock g_lock;               // process-wide, usable before any constructor runs
//     g_lock.LockShared(); ... g_lock.UnlockShared();   // readers
//     g_lock.Lock(); ... g_lock.Unlock();               // the one writer
//
// ConditionVariable::Sleep may return early, woken or not: callers test their condition again.
// Its time-out is in milliseconds, kNoTimeLimit (base/clock.h) for none.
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
