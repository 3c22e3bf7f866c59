// The stream's receives on Windows: overlapped receives, up to eight outstanding, each with an
// event of its own taken in turn, completed in the order posted.
#include "tuner/stream_receiver.h"

#include <winsock2.h>

#include <cstring>
#include <new>

#include "base/wait_deadline.h"
#include "base/win32/owned_handles.h"

struct StreamReceiver::Native {
    TsBlock *blocks = nullptr;
    // One record per block; its hEvent is the receive's event while one is outstanding, else null.
    OVERLAPPED records[kReceiveRingBlocks] = {};
    DWORD receivedAtOnce[kReceiveRingBlocks] = {};  // where a receive that completes at once says so
    // Receives complete in the order posted, and at most kMaxPendingReceives are outstanding, so
    // none of these is reused before its receive completed.
    UniqueHandle receiveEvents[kMaxPendingReceives];
    std::uint32_t posts = 0;
    UniqueHandle wakeEvent;  // auto-reset
    bool receivesCompleted = true;

    std::size_t IndexOf(const TsBlock &block) const { return static_cast<std::size_t>(&block - blocks); }
    OVERLAPPED &Record(const TsBlock &block) { return records[IndexOf(block)]; }
};

std::unique_ptr<StreamReceiver> StreamReceiver::Create(TsBlock *blocks) noexcept
{
    std::unique_ptr<Native> native(new (std::nothrow) Native);
    if (!native) return nullptr;
    native->blocks = blocks;
    native->wakeEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    bool eventsMade = static_cast<bool>(native->wakeEvent);
    // Auto-reset: the wait that sees a completion takes its signal, so the event is ready for the
    // next receive without a reset.
    for (UniqueHandle &event : native->receiveEvents) {
        event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        eventsMade = eventsMade && event;
    }
    if (!eventsMade) return nullptr;
    return std::unique_ptr<StreamReceiver>(new (std::nothrow) StreamReceiver(std::move(native)));
}

StreamReceiver::StreamReceiver(std::unique_ptr<Native> native) noexcept : m_native(std::move(native)) {}

StreamReceiver::~StreamReceiver()
{
    // A receive may still write into its record: the records are given up with the blocks.
    if (!m_native->receivesCompleted) (void)m_native.release();
}

bool StreamReceiver::Post(SocketHandle sock, TsBlock &block) noexcept
{
    Native &n = *m_native;
    OVERLAPPED &ol = n.Record(block);
    std::memset(&ol, 0, sizeof ol);
    ol.hEvent = n.receiveEvents[n.posts % kMaxPendingReceives].Get();

    WSABUF buffer;
    buffer.len = kTsBlockPayloadSize;
    buffer.buf = reinterpret_cast<char *>(block.ReceiveBuffer());
    DWORD flags = 0;
    if (WSARecv(sock, &buffer, 1, &n.receivedAtOnce[n.IndexOf(block)], &flags, &ol, nullptr) == SOCKET_ERROR &&
        WSAGetLastError() != WSA_IO_PENDING) {
        ol.hEvent = nullptr;
        return false;
    }
    ++n.posts;
    return true;
}

StreamReceiver::Wait StreamReceiver::WaitFor(SocketHandle, TsBlock &block, std::uint32_t timeoutMs) noexcept
{
    // A receive already complete is taken without the wait, which at full speed is every one; its
    // event keeps the signal, and the next receive on it may wake this thread once early.
    OVERLAPPED &ol = m_native->Record(block);
    if (HasOverlappedIoCompleted(&ol)) return Wait::Completed;
    const HANDLE waits[2] = {ol.hEvent, m_native->wakeEvent.Get()};
    const DWORD result = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0) return Wait::Completed;
    if (result == WAIT_TIMEOUT && !HasOverlappedIoCompleted(&ol)) return Wait::TimedOut;
    return Wait::Woken;
}

StreamReceiver::Outcome StreamReceiver::CollectOutcome(SocketHandle sock, TsBlock &block) noexcept
{
    OVERLAPPED &ol = m_native->Record(block);
    DWORD received = 0;
    DWORD flags = 0;
    const BOOL succeeded = WSAGetOverlappedResult(sock, &ol, &received, FALSE, &flags);
    Outcome outcome;
    outcome.error = succeeded ? 0 : WSAGetLastError();
    if (!succeeded && outcome.error == WSA_IO_INCOMPLETE) {
        outcome.incomplete = true;  // a signal left from the event's last use
        return outcome;
    }
    ol.hEvent = nullptr;
    outcome.succeeded = succeeded != FALSE;
    outcome.bytes = received;
    return outcome;
}

void StreamReceiver::Wake() noexcept
{
    SetEvent(m_native->wakeEvent.Get());
}

void StreamReceiver::Sleep(std::uint32_t timeoutMs) noexcept
{
    WaitForSingleObject(m_native->wakeEvent.Get(), timeoutMs);
}

// Receives outstanding when the socket closes complete at once; the time-out only bounds a broken
// one. The event may hold a signal left from its last use: the receive's own status decides.
bool StreamReceiver::DrainAfterClose(std::uint32_t timeoutMs) noexcept
{
    Native &n = *m_native;
    bool allCompleted = true;
    const WaitDeadline deadline = WaitDeadline::After(timeoutMs);
    for (OVERLAPPED &ol : n.records) {
        if (!ol.hEvent) continue;
        while (!HasOverlappedIoCompleted(&ol)) {
            if (WaitForSingleObject(ol.hEvent, deadline.LeftMs()) != WAIT_OBJECT_0) break;
        }
        if (!HasOverlappedIoCompleted(&ol)) {
            allCompleted = false;  // it will still write into the block
            continue;
        }
        ol.hEvent = nullptr;
    }
    if (!allCompleted) n.receivesCompleted = false;
    return allCompleted;
}
