/*
 * Turns the parser's state into a verdict and hands one verdict from PushIoThread to SetChannel.
 * Await and Deliver each try to move m_state away from kAwaited, and one of them succeeds, so both
 * agree on who acts on the verdict. CallOff leaves that state alone and just ends the wait.
 */
#include "tuner/stream_head.h"

HeadVerdict StreamHeadVerdict(const ResponseHeadParser &head)
{
    switch (head.CurrentState()) {
    case ResponseHeadParser::State::NeedMore:
        return HeadVerdict::Pending;
    case ResponseHeadParser::State::Complete:
        // The stream options admit only well-formed status lines here.
        return head.Status() >= 200 && head.Status() <= 299 ? HeadVerdict::Accepted : HeadVerdict::Refused;
    case ResponseHeadParser::State::Truncated:
        return HeadVerdict::Closed;
    case ResponseHeadParser::State::Malformed:
        break;
    }
    return HeadVerdict::Malformed;
}

HeadHandshake::Answer HeadHandshake::Await(const WaitDeadline &deadline) noexcept
{
    {
        CriticalSectionLock lock(m_lock);
        m_wake.SleepUntil(m_lock, deadline,
                          [this] { return m_state.load(std::memory_order_acquire) != kAwaited || m_bCalledOff; });
        // A verdict already delivered goes before a call-off.
        if (m_state.load(std::memory_order_acquire) == kAwaited && m_bCalledOff) {
            Answer calledOff;
            calledOff.calledOff = true;
            return calledOff;
        }
    }
    // A verdict can still arrive between the time-out and this exchange; the exchange then fails
    // and m_answer is returned.
    int expected = kAwaited;
    if (m_state.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel)) return {};
    return m_answer;
}

bool HeadHandshake::Deliver(HeadVerdict verdict, std::int32_t status) noexcept
{
    // Filled in before the exchange, which publishes it to Await.
    m_answer.verdict = verdict;
    m_answer.status = status;
    int expected = kAwaited;
    if (!m_state.compare_exchange_strong(expected, kDelivered, std::memory_order_acq_rel)) return false;
    CriticalSectionLock lock(m_lock);
    m_wake.WakeAll();
    return true;
}

void HeadHandshake::CallOff() noexcept
{
    CriticalSectionLock lock(m_lock);
    m_bCalledOff = true;
    m_wake.WakeAll();
}
