// The stream's receives on POSIX, which has no overlapped receive: a posted receive is only the
// block's turn, and the receive itself is made when PopIoThread waits for it, the moment poll()
// finds the socket readable. It takes whatever has arrived by then, as an overlapped receive does.
// The wake-up is an eventfd beside the socket in the same poll.
#include "tuner/stream_receiver.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <new>

struct StreamReceiver::Native {
    int wake = -1;
    Outcome last;  // of the receive the last completed wait made

    ~Native()
    {
        if (wake >= 0) close(wake);
    }
    void TakeWake() const
    {
        eventfd_t count = 0;
        (void)eventfd_read(wake, &count);
    }
};

namespace {

int PollTimeout(std::uint32_t timeoutMs)
{
    if (timeoutMs == kNoTimeLimit) return -1;
    return timeoutMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

}  // namespace

std::unique_ptr<StreamReceiver> StreamReceiver::Create(TsBlock *) noexcept
{
    std::unique_ptr<Native> native(new (std::nothrow) Native);
    if (!native) return nullptr;
    native->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (native->wake < 0) return nullptr;
    return std::unique_ptr<StreamReceiver>(new (std::nothrow) StreamReceiver(std::move(native)));
}

StreamReceiver::StreamReceiver(std::unique_ptr<Native> native) noexcept : m_native(std::move(native)) {}

StreamReceiver::~StreamReceiver() = default;

bool StreamReceiver::Post(SocketHandle, TsBlock &) noexcept
{
    return true;
}

StreamReceiver::Wait StreamReceiver::WaitFor(SocketHandle sock, TsBlock &block, std::uint32_t timeoutMs) noexcept
{
    Native &n = *m_native;
    pollfd watched[2] = {{static_cast<int>(sock), POLLIN, 0}, {n.wake, POLLIN, 0}};
    const int ready = poll(watched, 2, PollTimeout(timeoutMs));
    if (ready == 0) return Wait::TimedOut;
    if (ready < 0) return Wait::Woken;  // a signal of the host's: look again
    // Readable (or ended, or failed): the receive is made now. A wake that came too stays for
    // the next wait, as Windows leaves the wake event set when the receive's event wins.
    if (watched[0].revents != 0) {
        const ssize_t got = recv(static_cast<int>(sock), block.ReceiveBuffer(), kTsBlockPayloadSize, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Wait::Woken;
        n.last = Outcome{};
        n.last.succeeded = got >= 0;
        n.last.bytes = got > 0 ? static_cast<std::uint32_t>(got) : 0;
        n.last.error = got < 0 ? errno : 0;
        return Wait::Completed;
    }
    n.TakeWake();
    return Wait::Woken;
}

StreamReceiver::Outcome StreamReceiver::TakeOutcome(SocketHandle, TsBlock &) noexcept
{
    return m_native->last;
}

void StreamReceiver::Wake() noexcept
{
    (void)eventfd_write(m_native->wake, 1);
}

void StreamReceiver::Sleep(std::uint32_t timeoutMs) noexcept
{
    pollfd watched{m_native->wake, POLLIN, 0};
    if (poll(&watched, 1, PollTimeout(timeoutMs)) == 1) m_native->TakeWake();
}

// Every receive was made and ended inside a wait: none is outstanding once the socket is closed.
bool StreamReceiver::DrainAfterClose(std::uint32_t) noexcept
{
    return true;
}
