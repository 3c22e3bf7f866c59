/*
 * Works out from the caller's tick counts when each connection attempt starts and when to give up;
 * it opens no socket and reads no clock itself. The caller asks NextDue, gets an index from Start,
 * reports losses through Failed and waits as long as WaitMs says.
 */
#include "http/connect_schedule.h"

ConnectAttemptSchedule::ConnectAttemptSchedule(std::size_t addressCount, std::uint32_t timeoutMs,
                                               std::uint32_t startTick, int timeoutError) noexcept
    : m_addressCount(addressCount), m_timeoutMs(timeoutMs), m_startTick(startTick), m_timeoutError(timeoutError)
{
}

bool ConnectAttemptSchedule::NextDue(std::uint32_t nowTick) const noexcept
{
    if (StateAt(nowTick) != State::Trying) return false;
    return m_started < m_addressCount && Elapsed(nowTick) >= m_nextDueMs;
}

// Call it only after NextDue returned true, which keeps the index below the address count.
std::size_t ConnectAttemptSchedule::Start(std::uint32_t nowTick) noexcept
{
    const std::uint32_t elapsed = Elapsed(nowTick);
    // A wrapped sum is smaller than elapsed; it is held at the maximum so the next attempt does
    // not come due early.
    m_nextDueMs = elapsed + kNextAttemptDelayMs < elapsed ? UINT32_MAX : elapsed + kNextAttemptDelayMs;
    ++m_underWay;
    return m_started++;
}

void ConnectAttemptSchedule::Failed(int error, std::uint32_t nowTick) noexcept
{
    if (m_underWay > 0) --m_underWay;
    m_lastError = error;
    const std::uint32_t elapsed = Elapsed(nowTick);
    if (elapsed < m_nextDueMs) m_nextDueMs = elapsed;
}

ConnectAttemptSchedule::State ConnectAttemptSchedule::StateAt(std::uint32_t nowTick) const noexcept
{
    // Tested before the time-out, so when all attempts have failed LastError keeps giving the real
    // error, however late it is asked.
    if (m_started == m_addressCount && m_underWay == 0) return State::Failed;
    if (Elapsed(nowTick) >= m_timeoutMs) return State::TimedOut;
    return State::Trying;
}

std::uint32_t ConnectAttemptSchedule::WaitMs(std::uint32_t nowTick) const noexcept
{
    if (StateAt(nowTick) != State::Trying) return 0;
    const std::uint32_t elapsed = Elapsed(nowTick);
    std::uint32_t wait = m_timeoutMs - elapsed;
    if (m_started < m_addressCount) {
        // With a time-out of 1000, 100 elapsed and the next start due at 250, the wait is 150
        // rather than 900.
        const std::uint32_t untilNext = m_nextDueMs > elapsed ? m_nextDueMs - elapsed : 0;
        if (untilNext < wait) wait = untilNext;
    }
    return wait;
}

int ConnectAttemptSchedule::LastError(std::uint32_t nowTick) const noexcept
{
    return StateAt(nowTick) == State::TimedOut ? m_timeoutError : m_lastError;
}
