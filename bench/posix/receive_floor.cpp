/*
 * Hands out a socket's bytes with as little work as possible: Next waits in poll, receives into
 * one reused block and returns a pointer into it, valid until the following call. The socket stays
 * the caller's and is not closed here.
 */
#include "bench/receive_floor.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace {

constexpr size_t kBlockBytes = 48128;

}  // namespace

struct ReceiveFloor::State {
    int socket = -1;
    std::vector<char> block = std::vector<char>(kBlockBytes);
};

ReceiveFloor::ReceiveFloor(platform::NativeSocket socket) : m_state(std::make_unique<State>())
{
    m_state->socket = socket;
}

ReceiveFloor::~ReceiveFloor() = default;

bool ReceiveFloor::Started() const
{
    return m_state->socket >= 0;
}

size_t ReceiveFloor::Next(const char **data)
{
    State &s = *m_state;
    for (;;) {
        pollfd entry{s.socket, POLLIN, 0};
        if (poll(&entry, 1, -1) < 0 && errno != EINTR) return 0;
        // Readiness from poll is no promise, so the receive must not block; EAGAIN and EINTR lead
        // back to poll, while a close or another error returns 0.
        const ssize_t n = recv(s.socket, s.block.data(), s.block.size(), MSG_DONTWAIT);
        if (n > 0) {
            *data = s.block.data();
            return static_cast<size_t>(n);
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
    }
}

void ReceiveFloor::Drain() {}

const char *ReceiveFloor::Description()
{
    return "plain poll-and-receive loop, 48128 B blocks";
}

const char *ReceiveFloor::Name()
{
    return "poll loop";
}
