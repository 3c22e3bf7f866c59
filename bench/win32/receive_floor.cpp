/*
 * Receives from a socket through a ring of eight overlapped reads and hands the blocks out in the
 * order they were posted. The constructor posts them all; each Next first posts the block the
 * caller had before, then waits for the oldest one. The first failure or end of stream clears ok,
 * and from then on Next returns 0.
 */
#include "bench/receive_floor.h"

#include <vector>

namespace {

constexpr int kOutstanding = 8;
constexpr int kBlockBytes = 48128;

}  // namespace

struct ReceiveFloor::State {
    struct Receive {
        WSAOVERLAPPED ol{};
        std::vector<char> buffer = std::vector<char>(kBlockBytes);
        DWORD size = 0;
    };
    SOCKET socket = INVALID_SOCKET;
    // Never resized after construction: a pending receive needs its WSAOVERLAPPED and buffer to
    // stay at the same address.
    std::vector<Receive> receives = std::vector<Receive>(kOutstanding);
    size_t oldest = 0;
    bool held = false;  // the oldest's block is with the caller: post it again first
    bool ok = true;
    bool drained = false;

    bool Post(Receive &r)
    {
        WSABUF buffer{static_cast<ULONG>(kBlockBytes), r.buffer.data()};
        DWORD flags = 0;
        // A receive that completes at once also signals its event, so Next treats both cases
        // alike.
        return WSARecv(socket, &buffer, 1, &r.size, &flags, &r.ol, nullptr) == 0 || WSAGetLastError() == WSA_IO_PENDING;
    }
};

ReceiveFloor::ReceiveFloor(platform::NativeSocket socket) : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.socket = socket;
    for (State::Receive &r : s.receives) {
        r.ol.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset, as the driver's
        s.ok = s.ok && r.ol.hEvent;
    }
    // Starts only after the events exist; once ok is false, the short circuit posts nothing more.
    for (State::Receive &r : s.receives)
        s.ok = s.ok && s.Post(r);
}

ReceiveFloor::~ReceiveFloor()
{
    Drain();
}

bool ReceiveFloor::Started() const
{
    return m_state->ok;
}

// The pointer handed out is good until the following call, which gives that buffer back to the
// socket.
size_t ReceiveFloor::Next(const char **data)
{
    State &s = *m_state;
    if (!s.ok) return 0;
    if (s.held) {
        s.held = false;
        if (!s.Post(s.receives[s.oldest])) return s.ok = false, 0;
        // After slot 7 comes (7 + 1) % 8 = 0.
        s.oldest = (s.oldest + 1) % kOutstanding;
    }
    State::Receive &r = s.receives[s.oldest];
    DWORD flags = 0;
    if (WaitForSingleObject(r.ol.hEvent, INFINITE) != WAIT_OBJECT_0 ||
        !WSAGetOverlappedResult(s.socket, &r.ol, &r.size, FALSE, &flags) || r.size == 0)
        return s.ok = false, 0;
    s.held = true;
    *data = r.buffer.data();
    return r.size;
}

void ReceiveFloor::Drain()
{
    State &s = *m_state;
    // The destructor calls this too, so a second run must not close the events again.
    if (s.drained) return;
    s.drained = true;
    for (State::Receive &r : s.receives) {
        if (!r.ol.hEvent) continue;
        WaitForSingleObject(r.ol.hEvent, 1000);
        CloseHandle(r.ol.hEvent);
    }
}

const char *ReceiveFloor::Description()
{
    return "plain overlapped loop, 8 x 48128 B outstanding";
}

const char *ReceiveFloor::Name()
{
    return "overlapped loop";
}
