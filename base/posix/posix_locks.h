// The locks of base/lock.h on POSIX: the standard library's mutex and condition variable (on the
// steady clock), and a pthreads read-write lock.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/wait_deadline.h"

class CriticalSection {
public:
    CriticalSection() noexcept = default;
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void Enter() noexcept { m_mutex.lock(); }
    void Leave() noexcept { m_mutex.unlock(); }
    std::mutex &Native() noexcept { return m_mutex; }

private:
    std::mutex m_mutex;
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
        std::unique_lock<std::mutex> held(section.Native(), std::adopt_lock);
        bool result = true;
        if (deadline.IsNever()) {
            m_variable.wait(held, ready);
        } else {
            result = m_variable.wait_until(held, deadline.At(), ready);
        }
        held.release();
        return result;
    }
    void WakeOne() noexcept { m_variable.notify_one(); }
    void WakeAll() noexcept { m_variable.notify_all(); }

private:
    std::condition_variable m_variable;
};

// For process-wide locks only: constant-initialised and never destroyed, so that it is there
// before any constructor runs and until every destructor of the module has.
class SharedLock {
public:
    SharedLock() noexcept = default;
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

    void LockShared() noexcept { pthread_rwlock_rdlock(&m_lock); }
    void UnlockShared() noexcept { pthread_rwlock_unlock(&m_lock); }
    void Lock() noexcept { pthread_rwlock_wrlock(&m_lock); }
    void Unlock() noexcept { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock = PTHREAD_RWLOCK_INITIALIZER;
};
