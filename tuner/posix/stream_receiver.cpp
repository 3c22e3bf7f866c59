// The stream's receives on POSIX, which has no overlapped receive. A posted receive takes at once
// what has arrived, as an overlapped receive completes at once on bytes that are there: the pacer
// then sees the connection's buffer shrink by what each post took, and blocks fill as on Windows.
// A receive posted on an empty connection is deferred: PopIoThread makes it when it waits for
// it, the moment poll() finds the socket readable. Receives must take the bytes in the order
// posted, so while one is deferred the later ones are deferred too. The wake-up is an eventfd
// beside the socket in the same poll.
#include "tuner/stream_receiver.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <new>

#include "base/clock.h"
#include "base/posix/owned_descriptor.h"
#include "tuner/receive_ring.h"

namespace {

int PollTimeout(std::uint32_t timeoutMs)
{
    if (timeoutMs == kNoTimeLimit) return -1;
    return timeoutMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

struct StreamReceiver::Native {
    TsBlock *blocks = nullptr;
    UniqueDescriptor wake;
    // One record per block. A record is written by the thread that makes its receive (Post, or
    // WaitFor for a deferred one) and read by PopIoThread after the ring handed it the block.
    struct Record {
        bool made = false;  // the receive was made; outcome holds how it went
        Outcome outcome;
    } records[kReceiveRingBlocks];
    // Receives posted and not yet made; PushIoThread receives at once only when it is 0.
    std::atomic<std::uint32_t> deferred{0};

    Record &RecordOf(const TsBlock &block) { return records[&block - blocks]; }
    void ClearWake() const
    {
        eventfd_t count = 0;
        (void)eventfd_read(wake.Get(), &count);
    }
    // A receive into the block without waiting; false when nothing has arrived.
    bool Receive(SocketHandle sock, TsBlock &block)
    {
        const ssize_t got = recv(static_cast<int>(sock), block.ReceiveBuffer(), kTsBlockPayloadSize, MSG_DONTWAIT);
        if (got < 0 && WouldBlock(errno)) return false;
        Record &record = RecordOf(block);
        record.outcome = Outcome{};
        record.outcome.succeeded = got >= 0;
        record.outcome.bytes = got > 0 ? static_cast<std::uint32_t>(got) : 0;
        record.outcome.error = got < 0 ? errno : 0;
        record.made = true;
        return true;
    }
};

std::unique_ptr<StreamReceiver> StreamReceiver::Create(TsBlock *blocks) noexcept
{
    std::unique_ptr<Native> native(new (std::nothrow) Native);
    if (!native) return nullptr;
    native->blocks = blocks;
    native->wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!native->wake) return nullptr;
    return std::unique_ptr<StreamReceiver>(new (std::nothrow) StreamReceiver(std::move(native)));
}

StreamReceiver::StreamReceiver(std::unique_ptr<Native> native) noexcept : m_native(std::move(native)) {}

StreamReceiver::~StreamReceiver() = default;

// A failed receive is not the post's failure: it completes with its error, which PopIoThread
// takes as the loss of the connection.
bool StreamReceiver::Post(SocketHandle sock, TsBlock &block) noexcept
{
    Native &n = *m_native;
    n.RecordOf(block).made = false;
    if (n.deferred.load(std::memory_order_acquire) == 0 && n.Receive(sock, block)) return true;
    n.deferred.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

StreamReceiver::Wait StreamReceiver::WaitFor(SocketHandle sock, TsBlock &block, std::uint32_t timeoutMs) noexcept
{
    Native &n = *m_native;
    if (n.RecordOf(block).made) return Wait::Completed;
    pollfd watched[2] = {{static_cast<int>(sock), POLLIN, 0}, {n.wake.Get(), POLLIN, 0}};
    const int ready = poll(watched, 2, PollTimeout(timeoutMs));
    if (ready == 0) return Wait::TimedOut;
    if (ready < 0) return Wait::Woken;  // a signal of the host's: look again
    // Readable (or ended, or failed): the receive is made now. A wake that came too stays for
    // the next wait, as Windows leaves the wake event set when the receive's event wins.
    if (watched[0].revents != 0) {
        if (!n.Receive(sock, block)) return Wait::Woken;
        n.deferred.fetch_sub(1, std::memory_order_acq_rel);
        return Wait::Completed;
    }
    n.ClearWake();
    return Wait::Woken;
}

StreamReceiver::Outcome StreamReceiver::CollectOutcome(SocketHandle, TsBlock &block) noexcept
{
    Native::Record &record = m_native->RecordOf(block);
    if (!record.made) {
        Outcome outcome;
        outcome.incomplete = true;
        return outcome;
    }
    record.made = false;
    return record.outcome;
}

void StreamReceiver::Wake() noexcept
{
    (void)eventfd_write(m_native->wake.Get(), 1);
}

void StreamReceiver::Sleep(std::uint32_t timeoutMs) noexcept
{
    pollfd watched{m_native->wake.Get(), POLLIN, 0};
    if (poll(&watched, 1, PollTimeout(timeoutMs)) == 1) m_native->ClearWake();
}

// Every receive is made inside a call and ends with it: none is outstanding once the socket is
// closed. The deferred ones are dropped with the ring's pending receives.
bool StreamReceiver::DrainAfterClose(std::uint32_t) noexcept
{
    Native &n = *m_native;
    n.deferred.store(0, std::memory_order_release);
    for (Native::Record &record : n.records)
        record.made = false;
    return true;
}
