/*
 * Answers a resuming caller's questions with plain arithmetic on the ticks it passes in; nothing
 * here sleeps, connects or reads a clock. Lost opens an outage and AttemptFailed records how each
 * attempt ended, which NextAttempt, a const query, turns into a wait or a give-up. Resumed closes
 * the outage, and without one NextAttempt says to give up.
 */
#include "tuner/resume_policy.h"

#include "tuner/stream_bounds.h"

std::uint32_t ResumeConnectBoundMs(std::uint32_t firstConnectMs, std::uint32_t connectTimeoutMs)
{
    // Widened before the multiplication, so a huge first connect time cannot wrap into a short
    // bound.
    const std::uint64_t slowLink = std::uint64_t{firstConnectMs} * 3;
    const std::uint64_t bound = slowLink > kResumeConnectMs ? slowLink : kResumeConnectMs;
    return bound < connectTimeoutMs ? static_cast<std::uint32_t>(bound) : connectTimeoutMs;
}

bool LossIsResumed(bool resumeOn, bool deliveredData, bool madeByResume)
{
    return resumeOn && (deliveredData || madeByResume);
}

bool RefusalIsWorthRetrying(std::int32_t status)
{
    if (status >= 500 && status <= 599) return true;
    return status == 408 || status == 429;
}

void ResumeSchedule::Lost(std::uint32_t nowMs)
{
    if (m_inOutage) {
        // Accepted, and lost again before a byte: the same outage goes on, as after an answer.
        AttemptFailed(nowMs, AttemptFailure::Answered);
        return;
    }
    m_inOutage = true;
    m_lostMs = nowMs;
    // With no attempts counted, NextAttempt returns before it reads the failure fields, which may
    // still describe an earlier outage.
    m_attempts = 0;
    m_answeredFailures = 0;
}

void ResumeSchedule::AttemptFailed(std::uint32_t nowMs, AttemptFailure failure)
{
    m_lastFailureMs = nowMs;
    m_lastFailure = failure;
    if (failure == AttemptFailure::Answered) ++m_answeredFailures;
}

ResumeSchedule::Next ResumeSchedule::NextAttempt(std::uint32_t nowMs) const
{
    const std::uint32_t sinceLoss = nowMs - m_lostMs;
    if (!m_inOutage || sinceLoss >= m_limitMs) return {true, 0};
    const std::uint32_t leftOfLimit = m_limitMs - sinceLoss;
    if (m_attempts == 0) return {false, 0};
    // The gap runs from the last attempt's start when it reached no server, else from the answer.
    const bool unreached = m_lastFailure == AttemptFailure::Unreached;
    const std::uint32_t gap = unreached ? kUnreachedRetryMs : BackOffMs(m_answeredFailures);
    // An unreached attempt begun at 1000 that failed at 1300 gives since = 300 and a wait of 200;
    // an answered one counts from 1300.
    const std::uint32_t since = nowMs - (unreached ? m_lastAttemptMs : m_lastFailureMs);
    const std::uint32_t wait = since < gap ? gap - since : 0;
    // A wait that would end past the limit ends at it, and the next call gives up.
    return {false, wait < leftOfLimit ? wait : leftOfLimit};
}

std::uint32_t ResumeSchedule::Resumed(std::uint32_t nowMs)
{
    const std::uint32_t outage = m_inOutage ? nowMs - m_lostMs : 0;
    m_inOutage = false;
    m_attempts = 0;
    m_answeredFailures = 0;
    return outage;
}

std::uint32_t ResumeSchedule::BackOffMs(std::uint32_t answeredFailures)
{
    switch (answeredFailures) {
    case 0:
        return 0;
    case 1:
        return 1000;
    case 2:
        return 2000;
    case 3:
        return 4000;
    case 4:
        return 8000;
    default:
        return 10000;
    }
}

bool UnreachedAttemptLog::Write(std::uint32_t sinceLossMs, std::uint32_t nowMs, std::uint32_t &leftOut)
{
    // With attempts every 500 ms after the first 10 s, 19 are left out and the twentieth is
    // written with leftOut 19.
    if (sinceLossMs < kEveryOneMs || !m_written || nowMs - m_lastWrittenMs >= kOnePerMs) {
        leftOut = m_leftOut;
        m_leftOut = 0;
        m_written = true;
        m_lastWrittenMs = nowMs;
        return true;
    }
    ++m_leftOut;
    leftOut = 0;
    return false;
}
