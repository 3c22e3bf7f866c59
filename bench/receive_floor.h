// The driver's own way of receiving a stream without its threads, ring and host: the floor its CPU
// per gigabyte is held against. Windows (win32/): one thread keeps 8 overlapped receives of 48128
// bytes outstanding on auto-reset events, as the driver does, and takes them in order. Linux
// (posix/): a wait on the socket (poll), then a receive into the 48128-byte block, as the driver's
// POSIX shell receives.
#pragma once

#include <cstddef>
#include <memory>

#include "tools/platform/tool_socket.h"

class ReceiveFloor {
public:
    explicit ReceiveFloor(platform::NativeSocket socket);
    ~ReceiveFloor();
    ReceiveFloor(const ReceiveFloor &) = delete;
    ReceiveFloor &operator=(const ReceiveFloor &) = delete;

    bool Started() const;
    // The next receive's bytes, in order, valid until the next call; 0 once the stream ended or
    // failed.
    size_t Next(const char **data);
    // After the socket is closed: waits for what is still outstanding on it.
    void Drain();

    // How the floor receives, for the table: a row's label and a short name for ratios.
    static const char *Description();
    static const char *Name();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
