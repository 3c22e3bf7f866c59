// PushIoThread's side of a lost stream: the old connection taken down, and the same request sent
// again on new connections as the schedule allows, until one streams, a refusal is final, the
// limit passes or Stop comes.
#include <cstring>

#include "base/clock.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "http/server_connection.h"
#include "tuner/stream.h"

namespace {

// Tuner servers answer "busy" at once or only after about 12 s: an attempt waits a little longer
// for the head before it counts as failed.
constexpr std::uint32_t kResumeHeadWaitMs = 15000;
// Receives outstanding when the socket closes complete at once; this only bounds a broken one.
constexpr std::uint32_t kOutstandingReceiveWaitMs = 1000;

}  // namespace

// False when the stream is over: stopped, not resumed within the limit, refused for good, or a
// receive of the old connection that never completes.
bool Stream::HandleLoss()
{
    if (!WaitUntilPopParked()) return false;
    // PopIoThread is parked: the socket and the ring's pending side are this thread's alone.
    m_sock.Reset();
    if (!m_receiver->DrainAfterClose(kOutstandingReceiveWaitMs)) {
        m_bReceivesCompleted = false;
        WriteDriverMessage(L"CBonTuner::PushIoThread() receive still outstanding, stream ended\n");
        return false;
    }
    bool newOutage = false;
    {
        CriticalSectionLock lock(m_lock);
        m_ring.DropPending();
        newOutage = !m_schedule.InOutage();
        m_schedule.Lost(m_loss.tick);
    }
    return Resume(newOutage);
}

bool Stream::WaitUntilPopParked()
{
    m_receiver->Wake();
    CriticalSectionLock lock(m_lock);
    while (!m_popParked) {
        if (!m_bThreadRunning.load(std::memory_order_acquire)) return false;
        m_pushWake.Sleep(m_lock, 20);
    }
    return m_bThreadRunning.load(std::memory_order_acquire);
}

// Sleeps for the back-off; Stop (and any wake of this thread) ends it early.
void Stream::WaitOrStop(std::uint32_t timeoutMs)
{
    CriticalSectionLock lock(m_lock);
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return;
    m_pushWake.Sleep(m_lock, timeoutMs);
}

bool Stream::Resume(bool newOutage)
{
    if (newOutage) {
        m_unreachedLog.Reset();
        WriteDriverMessage(L"CBonTuner::PushIoThread() resuming for up to %lu s\n",
                           static_cast<unsigned long>(m_schedule.LimitMs() / 1000));
    }
    while (m_bThreadRunning.load(std::memory_order_acquire)) {
        ResumeSchedule::Next next;
        std::uint32_t attempt = 0;
        {
            CriticalSectionLock lock(m_lock);
            next = m_schedule.NextAttempt(TickCountMs());
            if (!next.giveUp && next.waitMs == 0) {
                m_schedule.Attempted(TickCountMs());
                attempt = m_schedule.Attempts();
            }
        }
        if (next.giveUp) {
            WriteDriverMessage(L"CBonTuner::PushIoThread() stream not resumed within %lu s, stream ended\n",
                               static_cast<unsigned long>(m_schedule.LimitMs() / 1000));
            return false;
        }
        if (next.waitMs > 0) {
            WaitOrStop(next.waitMs);
            continue;
        }
        const Attempt result = AskAgain(attempt);
        if (result == Attempt::Streams) {
            // PopIoThread takes the new connection when it wakes: the count first, then the go.
            m_nConnection.fetch_add(1, std::memory_order_release);
            {
                CriticalSectionLock lock(m_lock);
                m_bLossPending.store(false, std::memory_order_release);
            }
            m_receiver->Wake();
            return true;
        }
        if (result == Attempt::Final) return false;
        if (result == Attempt::Failed) m_unreachedLog.Answered();
        CriticalSectionLock lock(m_lock);
        m_schedule.AttemptFailed(TickCountMs(),
                                 result == Attempt::Unreached ? AttemptFailure::Unreached : AttemptFailure::Answered);
    }
    return false;
}

// One attempt: a new connection, the same request, and that connection's own answer head.
Stream::Attempt Stream::AskAgain(std::uint32_t attempt)
{
    const unsigned long n = attempt;
    // Bounded by ResumeConnectBoundMs, and called off at once when the stream is stopped.
    const ServerConnection connection =
        ConnectToServer(m_origin.host.c_str(), m_origin.port.c_str(), m_resumeConnectMs, &m_bThreadRunning);
    UniqueSocket sock(connection.socket);
    if (!sock) {
        if (m_bThreadRunning.load(std::memory_order_acquire))
            WriteUnreachedMessage(attempt, L"connection", connection.lastError);
        return Attempt::Unreached;
    }
    if (SocketSend(sock.Get(), m_origin.request.data(), static_cast<int>(m_origin.request.size())) < 0) {
        WriteUnreachedMessage(attempt, L"send", LastSocketError());
        return Attempt::Unreached;
    }
    SizeStreamReceiveBuffer(sock.Get());
    m_sock = std::move(sock);

    StreamAnswerHead head;
    if (!ReadAnswerHead(head, kResumeHeadWaitMs)) {
        m_sock.Reset();
        return Attempt::Failed;  // stopped
    }
    const int status = head.Status();
    switch (head.CurrentVerdict()) {
    case Verdict::Accepted:
        m_bChunkedStream = head.Chunked();
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: server answered %d\n", n, status);
        return Attempt::Streams;
    case Verdict::Refused:
        if (!RefusalIsWorthRetrying(status)) {
            WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: server answered %d, stream ended\n", n,
                               status);
            m_sock.Reset();
            return Attempt::Final;
        }
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: server answered %d\n", n, status);
        break;
    case Verdict::Pending:
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: no answer head within %lu s\n", n,
                           static_cast<unsigned long>(kResumeHeadWaitMs / 1000));
        break;
    case Verdict::Malformed:
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: malformed answer head (status %d)\n", n,
                           status);
        break;
    case Verdict::Closed:
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: connection closed before the answer "
                           L"head\n",
                           n);
        break;
    }
    m_sock.Reset();
    return Attempt::Failed;
}

// "connection error" or "send error": each one while the outage is young, then one in 10 s.
void Stream::WriteUnreachedMessage(std::uint32_t attempt, const wchar_t *what, int error)
{
    std::uint32_t sinceLoss = 0;
    const std::uint32_t now = TickCountMs();
    {
        CriticalSectionLock lock(m_lock);
        sinceLoss = m_schedule.SinceLossMs(now);
    }
    std::uint32_t leftOut = 0;
    if (!m_unreachedLog.Write(sinceLoss, now, leftOut)) return;
    const unsigned long n = attempt;
    if (leftOut == 0) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: %s error %d\n", n, what, error);
    } else {
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: %s error %d (%lu attempts before it "
                           L"reached no server either, not written)\n",
                           n, what, error, static_cast<unsigned long>(leftOut));
    }
}
