/*
 * Judges whether a receive ended its connection, cuts its bytes to whole packets, and times the
 * attempts to get a lost stream back. One outage runs from Lost to Resumed. In between, the caller
 * must count a try with Attempted and report its failure with AttemptFailed, because NextAttempt
 * works out its wait from both.
 */
#include "tuner/stream_resume.h"

std::optional<StreamLoss> LossOfReceive(bool succeeded, std::uint32_t received, ChunkedBodyDecoder::State chunked)
{
    // Tested before the byte count, so a failed receive that brought 0 bytes is Reset, not Closed.
    if (!succeeded) return StreamLoss::Reset;
    if (received == 0) return StreamLoss::Closed;
    switch (chunked) {
    case ChunkedBodyDecoder::State::NeedMore:
        return std::nullopt;
    case ChunkedBodyDecoder::State::Done:
        return StreamLoss::Closed;
    case ChunkedBodyDecoder::State::Malformed:
        break;
    }
    return StreamLoss::Malformed;
}

bool LossIsResumed(bool resumeOn, bool deliveredData, bool inOutage)
{
    return resumeOn && (deliveredData || inOutage);
}

bool RefusalIsWorthRetrying(std::int32_t status)
{
    if (status >= 500 && status <= 599) return true;
    return status == 408 || status == 429;
}

PacketCut CutAtLastPacket(std::uint32_t carriedIn, std::uint32_t received)
{
    // With 100 bytes carried in and 1000 received, 1100 % 188 leaves 160 to carry and 940, five
    // packets, to deliver.
    const std::uint32_t bytes = carriedIn + received;
    const std::uint32_t carry = bytes % kTsPacketSize;
    return {bytes - carry, carry};
}

std::uint32_t StallClock::WaitMs(std::uint32_t nowMs) const
{
    if (!On()) return kNoTimeLimit;
    // Unsigned subtraction survives the tick wrap: from 0xFFFFFF00 to 0x100 gives 512 ms.
    const std::uint32_t silent = nowMs - m_sinceMs;
    return silent < m_timeoutMs ? m_timeoutMs - silent : 0;
}

void ResumeSchedule::Lost(std::uint32_t nowMs)
{
    if (m_inOutage) {
        // m_lostMs and m_attempts stay, so repeated losses cannot extend the limit or reset the
        // back-off.
        m_lastFailureMs = nowMs;  // accepted, and lost again before a byte: the same outage goes on
        return;
    }
    m_inOutage = true;
    m_lostMs = nowMs;
    m_attempts = 0;
}

ResumeSchedule::Next ResumeSchedule::NextAttempt(std::uint32_t nowMs) const
{
    const std::uint32_t sinceLoss = nowMs - m_lostMs;
    // A limit of 0 gives up at once, as does a call outside an outage.
    if (!m_inOutage || sinceLoss >= m_limitMs) return {true, 0};
    const std::uint32_t leftOfLimit = m_limitMs - sinceLoss;
    if (m_attempts == 0) return {false, 0};
    const std::uint32_t gap = BackOffMs(m_attempts);
    const std::uint32_t sinceFailure = nowMs - m_lastFailureMs;
    // 500 ms after the second failure, 1500 of the 2000 ms gap remain.
    const std::uint32_t wait = sinceFailure < gap ? gap - sinceFailure : 0;
    // A wait that would end past the limit ends at it, and the next call gives up.
    return {false, wait < leftOfLimit ? wait : leftOfLimit};
}

std::uint32_t ResumeSchedule::Resumed(std::uint32_t nowMs)
{
    const std::uint32_t outage = m_inOutage ? nowMs - m_lostMs : 0;
    m_inOutage = false;
    m_attempts = 0;
    return outage;
}

std::uint32_t ResumeSchedule::BackOffMs(std::uint32_t failedAttempts)
{
    switch (failedAttempts) {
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
