// A stream's life: set-up, start and stop. The threads are stream_push.cpp and stream_pop.cpp.
#include "tuner/stream.h"

#include <new>

#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "tuner/stream_bounds.h"

namespace {

// `name` is the thread's member, as the messages call it. Where the platform cannot terminate a
// thread, one that overstays is waited for: each of its waits ends once the stream is stopped.
void StopThread(WorkerThread &thread, const wchar_t *name)
{
    if (!thread) return;
    if (!thread.JoinWithin(kThreadStopWaitMs)) {
        if (thread.Terminate()) {
            WriteDriverMessage(L"CBonTuner::CloseTuner() ::TerminateThread(%s)\n", name);
        } else {
            WriteDriverMessage(L"CBonTuner::CloseTuner() %s did not end within %u ms, waiting for it\n", name,
                               static_cast<unsigned>(kThreadStopWaitMs));
            thread.Join();
        }
    }
    thread.Reset();
}

}  // namespace

void SizeStreamReceiveBuffer(SocketHandle sock) noexcept
{
    // Room for the bytes that gather while PushIoThread waits for a whole block, so that the
    // server is not held back by flow control meanwhile.
    ReserveReceiveRoom(sock, 1 << 20);
}

std::shared_ptr<Stream> Stream::Create(BitRateMeter &bitRate, StreamOrigin origin) noexcept
{
    // Value-initialisation zero-fills every block: states and sizes.
    try {
        std::shared_ptr<TsBlock[]> blocks(new TsBlock[kReceiveRingBlocks]());
        return std::shared_ptr<Stream>(new Stream(bitRate, std::move(origin), std::move(blocks)));
    } catch (...) {
        return nullptr;  // what was made is gone again
    }
}

Stream::Stream(BitRateMeter &bitRate, StreamOrigin origin, std::shared_ptr<TsBlock[]> blocks) noexcept
    : m_bitRate(bitRate), m_origin(std::move(origin)), m_blocks(std::move(blocks)),
      m_handoff(m_blocks.get(), m_origin.reconnectLimitMs != 0)
{
}

Stream::~Stream()
{
    Stop();
    // A receive may still write into the blocks: they are given up, by a reference never released.
    if (!m_bReceivesCompleted) (void)new (std::nothrow) std::shared_ptr<TsBlock[]>(m_blocks);
}

std::uint32_t Stream::Start(UniqueSocket connection, std::uint32_t connectTookMs) noexcept
{
    // A Stop that came first has ended the stream: threads started now would run on past it.
    CriticalSectionLock lock(m_startLock);
    if (m_bStopped) return 0;
    m_sock = std::move(connection);
    SizeStreamReceiveBuffer(m_sock.Get());
    m_resumeConnectMs = ResumeConnectBoundMs(connectTookMs, DriverSettings.connectTimeoutMs);

    m_receiver = StreamReceiver::Create(m_blocks.get());
    if (!m_receiver) return 2;

    if (!m_hPushIoThread.Create(PushIoThread, this) || !m_hPopIoThread.Create(PopIoThread, this)) {
        // Made and never started: they end without running.
        m_hPushIoThread.Reset();
        m_hPopIoThread.Reset();
        return 3;
    }

    m_handoff.Open();
    if (!m_hPushIoThread.Start() || !m_hPopIoThread.Start()) return 4;
    return 0;
}

void Stream::Stop() noexcept
{
    // Once is enough; the stream's last reference may go on another host thread than CloseTuner's,
    // and a SetChannel whose start this cuts short may be starting it on a third.
    {
        CriticalSectionLock lock(m_startLock);
        if (m_bStopped) return;
        m_bStopped = true;
        m_bKeepGoing.store(false, std::memory_order_release);
    }
    // Start has run, or never will: the run flag and the receiver stay as they are now.
    m_handoff.Stop();
    m_head.CallOff();  // a SetChannel waiting for the head returns FALSE at once
    if (m_receiver) m_receiver->Wake();
    StopThread(m_hPushIoThread, L"m_hPushIoThread");
    StopThread(m_hPopIoThread, L"m_hPopIoThread");

    // Host threads in WaitTsStream return 128.
    m_handoff.Close();

    if (m_sock) {
        m_sock.Reset();
        if (m_receiver && !m_receiver->DrainAfterClose(kOutstandingReceiveWaitMs)) {
            m_bReceivesCompleted = false;
            WriteDriverMessage(L"CBonTuner::CloseTuner() receive still outstanding, ring not freed\n");
        }
    }
}
