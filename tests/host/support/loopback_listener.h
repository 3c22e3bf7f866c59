// A minimal TCP server on 127.0.0.1 for tests of the tuner opening: it answers catalogue
// requests, keeps every other connection (the wake-up probe) open and records what it received.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackListener {
public:
    // Listens at once on a free port; requests for "/api/..." get catalogueJson in a 200 answer.
    explicit LoopbackListener(std::string catalogueJson = "[]");
    ~LoopbackListener();

    unsigned short Port() const { return m_port; }

    void Stop();   // closes the listener and every connection: connects are refused
    void Start();  // listens again on the same port
    // Listens without accepting, with one queued connection filling the backlog: further
    // connects hang in the kernel until Stop(), then fail.
    void StartWithFullBacklog();

    // Request heads received, in order, byte for byte.
    std::vector<std::string> Requests() const;
    std::size_t ConnectionCount() const;
    // Waits up to timeoutMs until at least count requests have arrived.
    bool WaitForRequests(std::size_t count, unsigned timeoutMs) const;
    // Whether the peer of the index-th kept connection has closed it, waiting up to timeoutMs.
    bool WaitForPeerClose(std::size_t index, unsigned timeoutMs);

private:
    void Listen(int backlog);
    void AcceptLoop(SOCKET listener);

    std::string m_catalogueJson;
    unsigned short m_port = 0;
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_backlogFiller = INVALID_SOCKET;
    std::thread m_acceptThread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::vector<SOCKET> m_kept;
};
