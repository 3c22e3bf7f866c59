// The end of a bounded wait: a time-out from the moment it is made, or none. On the standard
// library's steady clock, so platform-free code bounds its waits the same way on every platform.
//
//     const WaitDeadline deadline = WaitDeadline::After(5000);   // kNoTimeLimit: never
//     m_wake.SleepUntil(m_lock, deadline, [this] { return m_ready; });
#pragma once

#include <chrono>
#include <cstdint>

#include "base/clock.h"

class WaitDeadline {
public:
    using Clock = std::chrono::steady_clock;

    static WaitDeadline After(std::uint32_t timeoutMs) noexcept
    {
        WaitDeadline deadline;
        if (timeoutMs != kNoTimeLimit) {
            deadline.m_never = false;
            deadline.m_at = Clock::now() + std::chrono::milliseconds(timeoutMs);
        }
        return deadline;
    }
    static WaitDeadline Never() noexcept { return WaitDeadline(); }

    bool IsNever() const noexcept { return m_never; }
    Clock::time_point At() const noexcept { return m_at; }
    // What is left, rounded up, so that a wait of that long reaches the end: kNoTimeLimit when
    // there is none, 0 once it has passed.
    std::uint32_t LeftMs() const noexcept
    {
        if (m_never) return kNoTimeLimit;
        const Clock::duration left = m_at - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms < kNoTimeLimit ? static_cast<std::uint32_t>(ms) : kNoTimeLimit - 1;
    }
    bool Passed() const noexcept { return LeftMs() == 0; }

private:
    WaitDeadline() noexcept = default;

    bool m_never = true;
    Clock::time_point m_at{};
};
