// When the connect routine starts each address's attempt, and when it gives up.
//
// The addresses are tried in the order given, each next one 250 ms after the one before without
// waiting for it to fail (as dual-stack clients do: an address whose packets are dropped costs a
// quarter of a second, not the system's connect time-out), and at once when an attempt fails.
// The whole routine gives up once its time-out has passed. The first attempt to connect wins;
// that is the caller's to see, the schedule only hears of failures.
//
// Times are 32-bit millisecond tick counts, compared by unsigned difference from the start, so
// the counter's wrap does no harm.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kNextAttemptDelayMs = 250;

class ConnectAttemptSchedule {
public:
    enum class State {
        Trying,    // an attempt is under way or one is still to start
        Failed,    // every address was tried and every attempt failed
        TimedOut,  // the time-out passed first
    };

    // timeoutError is the last error once the time-out has passed.
    ConnectAttemptSchedule(std::size_t addressCount, std::uint32_t timeoutMs, std::uint32_t startTick,
                           int timeoutError) noexcept;

    // Whether the next address's attempt is due at nowTick.
    bool NextDue(std::uint32_t nowTick) const noexcept;
    // Starts it: the index of the address to try.
    std::size_t Start(std::uint32_t nowTick) noexcept;
    // An attempt under way failed: the next address is due at once.
    void Failed(int error, std::uint32_t nowTick) noexcept;

    State StateAt(std::uint32_t nowTick) const noexcept;
    // How long to wait for an attempt to end before the next step is due; more than 0 while
    // Trying and no attempt is due.
    std::uint32_t WaitMs(std::uint32_t nowTick) const noexcept;
    // The error of the last attempt that failed, or the time-out's once it has passed; 0 before.
    int LastError(std::uint32_t nowTick) const noexcept;
    std::size_t UnderWay() const noexcept { return m_underWay; }

private:
    std::uint32_t Elapsed(std::uint32_t nowTick) const noexcept { return nowTick - m_startTick; }

    std::size_t m_addressCount;
    std::uint32_t m_timeoutMs;
    std::uint32_t m_startTick;
    int m_timeoutError;
    std::size_t m_started = 0;
    std::size_t m_underWay = 0;
    std::uint32_t m_nextDueMs = 0;  // since the start
    int m_lastError = 0;
};
