// PushIoThread: reads the head of the server's answer off the connection, so that the ring starts
// with the first stream byte, hands the connection to PopIoThread and posts receives into the
// blocks ahead as the pacing rule and the ring allow. A lost connection comes back to it: it takes
// the old one down and asks the server again on new connections as the resume policy allows.

#include "base/clock.h"
#include "base/debug_output.h"
#include "http/head_reader.h"
#include "http/server_connection.h"
#include "tuner/receive_pacing.h"
#include "tuner/stream.h"
#include "tuner/stream_bounds.h"

void Stream::PushIoThread(void *pParam)
{
    Stream &stream = *static_cast<Stream *>(pParam);
    // The thread's edge: an exception (memory exhausted in the head's parser, say) ends the
    // stream with a message instead of the host's process.
    try {
        stream.RunPush();
    } catch (...) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() out of memory, stream ended\n");
        stream.EndWithoutStop();
    }
}

void Stream::RunPush()
{
    if (!m_handoff.Running()) return;
    ResponseHeadParser head(ResponseHeadParser::StreamOptions());
    if (!ReadAnswerHead(head, WaitDeadline::Never())) return;
    const HeadVerdict verdict = StreamHeadVerdict(head);
    DeliverHeadVerdict(verdict, head.Status());
    if (verdict != HeadVerdict::Accepted) {
        EndWithoutStop();
        return;
    }
    m_handoff.HandOverConnection(head.Chunked(), false, 0);

    Resumption resumption(m_origin.reconnectLimitMs);
    ReceivePacer pacer;
    std::uint32_t bufferedBytes = 0;  // bytes the socket holds beyond what the posted receives take
    while (m_handoff.Running()) {
        if (m_handoff.Ended()) return;
        if (!m_handoff.Streaming()) {
            // A loss is reported: the stream resumes on a new connection, or is over.
            if (!HandleLoss(resumption)) break;
            pacer = ReceivePacer();
            bufferedBytes = 0;
            continue;
        }
        // Eight receives outstanding, or the block ahead still unread: wait as the host takes blocks.
        std::uint32_t completions = 0;
        TsBlock *block = m_handoff.BlockToPost(completions);
        if (!block) {
            m_handoff.AwaitCompletion(completions, kFullRingLookMs);
            continue;
        }
        if (bufferedBytes < kTsBlockPayloadSize) bufferedBytes = SocketBufferedBytes(m_sock.Get());
        const std::uint32_t pending = m_handoff.PendingCount();
        const ReceivePacer::Decision decision = pacer.Next(PreciseTickMs(), bufferedBytes, pending);
        if (!decision.post) {
            // With a receive outstanding only its completion (or Stop, or a loss) changes anything:
            // waking every 20 ms meanwhile would cost CPU on a stream that has gone quiet.
            m_handoff.AwaitCompletion(completions, pending > 0 ? kNoTimeLimit : decision.waitMs);
            continue;
        }
        if (!PostReceive(*block)) {
            const int error = LastSocketError();
            if (!m_handoff.Resumable()) break;
            ReportLoss(StreamLoss::Reset, error);
            continue;
        }
        pacer.Posted();
        bufferedBytes = bufferedBytes >= kTsBlockPayloadSize ? bufferedBytes - kTsBlockPayloadSize : 0;
    }
    // Ended without Stop: PopIoThread completes what is outstanding, then ends too.
    if (m_handoff.Running()) EndWithoutStop();
}

// Reads the answer head off the connection until the deadline. False when Stop came first.
bool Stream::ReadAnswerHead(ResponseHeadParser &head, const WaitDeadline &deadline)
{
    const SocketHandle sock = m_sock.Get();
    const auto take = [&head](const char *data, std::size_t size, bool &over) {
        const std::size_t headBytes = head.Feed(data, size).consumed;
        over = StreamHeadVerdict(head) != HeadVerdict::Pending;
        return headBytes;
    };
    const auto waitReadable = [this, sock, &deadline] {
        while (m_handoff.Running()) {
            if (WaitSocketReadable(sock, kHeadLookMs)) return true;
            if (deadline.Passed()) return false;
        }
        return false;
    };
    if (ReadHeadOff(sock, take, waitReadable) == HeadReadEnd::ConnectionEnded) head.EndOfInput();
    return m_handoff.Running();
}

// Hands the verdict to SetChannel while it waits. Once it has returned TRUE, a stream refused
// before its first byte ends here, delivering nothing, whatever the refusal: a busy server that
// answers late would otherwise be asked again for minutes while the host records nothing instead
// of moving on to a tuner of its own.
void Stream::DeliverHeadVerdict(HeadVerdict verdict, std::int32_t status)
{
    if (m_head.Deliver(verdict, status)) return;  // SetChannel reports it
    if (verdict == HeadVerdict::Refused) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() server answered %d, stream ended\n", status);
    } else if (verdict == HeadVerdict::Malformed) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() malformed answer head (status %d), stream ended\n", status);
    } else if (verdict == HeadVerdict::Closed) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() connection closed before the answer head\n");
    }
}

bool Stream::PostReceive(TsBlock &block)
{
    block.dwSize = 0;
    if (!m_receiver->Post(m_sock.Get(), block)) return false;
    // Woken only while it sleeps: each wake is a system call, and at full speed most would find
    // the thread busy.
    if (m_handoff.Posted()) m_receiver->Wake();
    return true;
}

// The loss is handed to this thread, which resumes the stream; the first report of a connection
// counts. The messages name PopIoThread, which notices most losses.
void Stream::ReportLoss(StreamLoss cause, int detail)
{
    if (!m_handoff.ReportLoss(TickCountMs())) return;
    switch (cause) {
    case StreamLoss::Closed:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: connection closed\n");
        return;
    case StreamLoss::Reset:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: connection reset (error %d)\n", detail);
        return;
    case StreamLoss::Silent:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: silent for %d s\n", detail);
        return;
    case StreamLoss::Malformed:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: chunked stream malformed\n");
        return;
    }
}

// False when the stream is over: stopped, not resumed within the limit, refused for good, or a
// receive of the old connection that never completes.
bool Stream::HandleLoss(Resumption &resumption)
{
    // PopIoThread may wait on the old connection's receives: woken, it gives the connection back.
    m_receiver->Wake();
    StreamHandoff::Connection lost;
    if (!m_handoff.TakeBackConnection(lost)) return false;
    // The socket and the ring's pending side are this thread's alone now.
    m_sock.Reset();
    if (!m_receiver->DrainAfterClose(kOutstandingReceiveWaitMs)) {
        m_bReceivesCompleted = false;
        WriteDriverMessage(L"CBonTuner::PushIoThread() receive still outstanding, stream ended\n");
        return false;
    }
    m_handoff.DropPending();
    // A connection that delivered ended the outage before it; one lost before its first byte
    // goes on with the same outage and the same schedule.
    if (lost.delivered) (void)resumption.schedule.Resumed(lost.lostMs);
    const bool newOutage = !resumption.schedule.InOutage();
    resumption.schedule.Lost(lost.lostMs);
    return Resume(resumption, newOutage);
}

bool Stream::Resume(Resumption &resumption, bool newOutage)
{
    ResumeSchedule &schedule = resumption.schedule;
    if (newOutage) {
        resumption.unreached.Reset();
        WriteDriverMessage(L"CBonTuner::PushIoThread() resuming for up to %lu s\n",
                           static_cast<unsigned long>(schedule.LimitMs() / 1000));
    }
    while (m_handoff.Running()) {
        const std::uint32_t now = TickCountMs();
        const ResumeSchedule::Next next = schedule.NextAttempt(now);
        if (next.giveUp) {
            WriteDriverMessage(L"CBonTuner::PushIoThread() stream not resumed within %lu s, stream ended\n",
                               static_cast<unsigned long>(schedule.LimitMs() / 1000));
            return false;
        }
        if (next.waitMs > 0) {
            // Stop ends the back-off early.
            m_handoff.Pause(next.waitMs);
            continue;
        }
        schedule.Attempted(now);
        bool chunked = false;
        const Attempt result = AskAgain(resumption, chunked);
        if (result == Attempt::Streams) {
            m_handoff.HandOverConnection(chunked, true, schedule.LostMs());
            return true;
        }
        if (result == Attempt::Final) return false;
        if (result == Attempt::Failed) resumption.unreached.Answered();
        schedule.AttemptFailed(TickCountMs(),
                               result == Attempt::Unreached ? AttemptFailure::Unreached : AttemptFailure::Answered);
    }
    return false;
}

// One attempt: a new connection, the same request, and that connection's own answer head.
Stream::Attempt Stream::AskAgain(Resumption &resumption, bool &chunked)
{
    const unsigned long n = resumption.schedule.Attempts();
    // Bounded by ResumeConnectBoundMs, and called off at once when the stream is stopped.
    const ServerConnection connection =
        ConnectToServer(m_origin.host.c_str(), m_origin.port.c_str(), m_resumeConnectMs, &m_bKeepGoing);
    UniqueSocket sock(connection.socket);
    if (!sock) {
        if (m_handoff.Running()) WriteUnreachedMessage(resumption, L"connection", connection.lastError);
        return Attempt::Unreached;
    }
    if (SocketSend(sock.Get(), m_origin.request.data(), static_cast<int>(m_origin.request.size())) < 0) {
        WriteUnreachedMessage(resumption, L"send", LastSocketError());
        return Attempt::Unreached;
    }
    SizeStreamReceiveBuffer(sock.Get());
    m_sock = std::move(sock);

    ResponseHeadParser head(ResponseHeadParser::StreamOptions());
    if (!ReadAnswerHead(head, WaitDeadline::After(kResumeHeadWaitMs))) {
        m_sock.Reset();
        return Attempt::Failed;  // stopped
    }
    const int status = head.Status();
    switch (StreamHeadVerdict(head)) {
    case HeadVerdict::Accepted:
        chunked = head.Chunked();
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: server answered %d\n", n, status);
        return Attempt::Streams;
    case HeadVerdict::Refused:
        if (!RefusalIsWorthRetrying(status)) {
            WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: server answered %d, stream ended\n", n,
                               status);
            m_sock.Reset();
            return Attempt::Final;
        }
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: server answered %d\n", n, status);
        break;
    case HeadVerdict::Pending:
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: no answer head within %lu s\n", n,
                           static_cast<unsigned long>(kResumeHeadWaitMs / 1000));
        break;
    case HeadVerdict::Malformed:
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: malformed answer head (status %d)\n", n,
                           status);
        break;
    case HeadVerdict::Closed:
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: connection closed before the answer "
                           L"head\n",
                           n);
        break;
    }
    m_sock.Reset();
    return Attempt::Failed;
}

// "connection error" or "send error": each one while the outage is young, then one in 10 s.
void Stream::WriteUnreachedMessage(Resumption &resumption, const wchar_t *what, int error)
{
    const std::uint32_t now = TickCountMs();
    std::uint32_t leftOut = 0;
    if (!resumption.unreached.Write(resumption.schedule.SinceLossMs(now), now, leftOut)) return;
    const unsigned long n = resumption.schedule.Attempts();
    if (leftOut == 0) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: %s error %d\n", n, what, error);
    } else {
        WriteDriverMessage(L"CBonTuner::PushIoThread() resume attempt %lu: %s error %d (%lu attempts before it "
                           L"reached no server either, not written)\n",
                           n, what, error, static_cast<unsigned long>(leftOut));
    }
}
