// The rules of a lost stream's resume: which losses are resumed, which refusals are worth asking
// again, how long a resume's connect may take, and the schedule of attempts within the limit.
// PushIoThread applies them (tuner/stream_push.cpp); what a receive says of its connection is
// tuner/connection_decoder.h.
//
//     ResumeSchedule schedule(180'000);
//     schedule.Lost(now);                                  // the connection is gone
//     for (;;) {
//         const ResumeSchedule::Next next = schedule.NextAttempt(TickCountMs());
//         if (next.giveUp) break;                          // the limit has passed
//         if (next.waitMs > 0) { /* wait next.waitMs */ continue; }
//         schedule.Attempted(TickCountMs());               // connect, send, read the head
//         ... accepted: break; final: break;
//         ... no connection: schedule.AttemptFailed(TickCountMs(), AttemptFailure::Unreached);
//         ... busy:          schedule.AttemptFailed(TickCountMs(), AttemptFailure::Answered);
//     }
//     schedule.Resumed(now);                               // the new connection delivered
//
// Times are millisecond ticks that may wrap; only differences are taken. Platform-free.
#pragma once

#include <cstdint>

// How long a resume's connect may take before it gives way to the next attempt: a second, since
// a server back meanwhile answers a new connect at once while the system sends an unanswered
// one's first packet again only after one and then two more seconds; on a link whose connects take
// longer (the stream's first took firstConnectMs), three times that. Never more than
// CONNECT_TIMEOUT.
std::uint32_t ResumeConnectBoundMs(std::uint32_t firstConnectMs, std::uint32_t connectTimeoutMs);

// Whether a lost connection is asked for again: resume is on, and the connection delivered data,
// or was made by a resume (one lost again before its first byte goes on with the same outage). A
// stream whose first connection never delivered ends as a refused start does.
bool LossIsResumed(bool resumeOn, bool deliveredData, bool madeByResume);

// A refusal that waiting can change (busy tuners, a gateway or server in trouble, too many
// requests, a request time-out) is asked again; any other (not found, bad request, forbidden,
// a redirect) is final.
bool RefusalIsWorthRetrying(std::int32_t status);

// How an attempt to ask again came to nothing.
enum class AttemptFailure {
    Unreached,  // no connection (refused, or not answered within the connect's bound), or no send
    Answered,   // the server answered, but not with the stream: busy, another 5xx, no head in time
};

// When to ask a lost stream again, and when to stop: the first attempt at once. After an attempt
// that reached no server the next starts 500 ms after it started (at once after one that took
// longer), so that the stream is back within a second of the server listening again however long
// it was away; after the server answered with a refusal, 1, 2, 4 and 8 s after each such answer,
// then every 10 s, since asking a busy server faster does not free its tuners. All until the
// limit has passed since the loss. An outage lasts until the stream delivers again: a connection
// that is accepted and lost before its first byte counts as an answer and goes on with the same
// outage and the same schedule.
class ResumeSchedule {
public:
    struct Next {
        bool giveUp;           // the limit has passed
        std::uint32_t waitMs;  // otherwise: wait this long (0: attempt now)
    };

    explicit ResumeSchedule(std::uint32_t limitMs) : m_limitMs(limitMs) {}

    bool On() const { return m_limitMs != 0; }
    std::uint32_t LimitMs() const { return m_limitMs; }
    bool InOutage() const { return m_inOutage; }
    std::uint32_t Attempts() const { return m_attempts; }

    // The connection is lost: an outage starts, unless one is still open.
    void Lost(std::uint32_t nowMs);
    Next NextAttempt(std::uint32_t nowMs) const;
    // When the outage began: the loss that opened it.
    std::uint32_t LostMs() const { return m_lostMs; }
    std::uint32_t SinceLossMs(std::uint32_t nowMs) const { return nowMs - m_lostMs; }
    void Attempted(std::uint32_t nowMs)
    {
        ++m_attempts;
        m_lastAttemptMs = nowMs;
    }
    void AttemptFailed(std::uint32_t nowMs, AttemptFailure failure);
    // The stream delivers again: the outage's length, from the loss.
    std::uint32_t Resumed(std::uint32_t nowMs);
    // The gap after the n-th answer that was no stream (1-based): 1, 2, 4, 8, then 10 s.
    static std::uint32_t BackOffMs(std::uint32_t answeredFailures);
    // From the start of an attempt that reached no server to the start of the next: twice a second
    // keeps the stream within a second of a server that listens again, and costs a refused
    // connect each, nothing a server notices.
    static constexpr std::uint32_t kUnreachedRetryMs = 500;

private:
    std::uint32_t m_limitMs;
    bool m_inOutage = false;
    std::uint32_t m_lostMs = 0;
    std::uint32_t m_lastAttemptMs = 0;
    std::uint32_t m_lastFailureMs = 0;
    AttemptFailure m_lastFailure = AttemptFailure::Answered;
    std::uint32_t m_attempts = 0;
    std::uint32_t m_answeredFailures = 0;
};

// Which of an outage's attempts that reached no server write their message: every one in the
// outage's first 10 s, then one per 10 s naming how many were left out since, so that an outage
// of 180 s at two attempts a second writes a few dozen lines, not hundreds. Any other outcome in
// between (an answer) starts the count afresh.
class UnreachedAttemptLog {
public:
    static constexpr std::uint32_t kEveryOneMs = 10000;
    static constexpr std::uint32_t kOnePerMs = 10000;

    // A new outage.
    void Reset() { *this = UnreachedAttemptLog(); }
    // An attempt that reached no server, `sinceLossMs` into the outage: whether to write it, and
    // how many before it were left out (0 when none).
    bool Write(std::uint32_t sinceLossMs, std::uint32_t nowMs, std::uint32_t &leftOut);
    // The server answered: the next attempt that reaches none is written again.
    void Answered() { m_written = false; }

private:
    bool m_written = false;  // one was written since the last answer, at m_lastWrittenMs
    std::uint32_t m_lastWrittenMs = 0;
    std::uint32_t m_leftOut = 0;
};
