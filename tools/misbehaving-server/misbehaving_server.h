// A loopback HTTP server that answers every connection in one chosen way, good or bad: for the
// tests and benchmarks of the driver's bounded waits. Windows and Linux (tools/platform).
//
//     MisbehavingServer server(R"([{"type":"GR","channel":"27","name":"NHK"}])");
//     ASSERT_TRUE(server.Start());                 // 127.0.0.1, a free port
//     ... create the driver: the channel list arrives ...
//     server.SetAnswer(ServerAnswer::Silent);      // connections from now on get nothing
//     ... SetChannel waits for the head ...
//     server.SetAnswer(ServerAnswer::DropsPackets);  // connects now go unanswered
//
// Every wait inside polls a stop flag, so Stop() returns promptly whatever the clients do.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/platform/tool_socket.h"

// 127.0.0.1 and the port.
inline sockaddr_in LoopbackSocketAddress(std::uint16_t port)
{
    return platform::Ipv4Loopback(port);
}

enum class ServerAnswer {
    Catalogue,     // 200 with the JSON given at construction, whatever was asked, then close
    Silent,        // reads the request, sends nothing, keeps the connection open
    PartialHead,   // the first bytes of a head ("HTTP/1.1 200 OK\r\nContent-Ty"), then nothing
    TrickledBody,  // a whole 200 head, then one body byte a second, without end
    EndlessBody,   // a whole 200 head, then body bytes as fast as the client takes them, without end
    EndlessHead,   // a status line, then one header line as fast as the client takes it, without end
    // No connection at all: the server stops accepting and fills its listener's backlog with one
    // connection of its own, so the kernel drops the packets of further connects, as from a host
    // behind a firewall that drops them. For good: no other answer follows until Stop.
    DropsPackets,
};

class MisbehavingServer {
public:
    explicit MisbehavingServer(std::string catalogueJson = "[]");
    ~MisbehavingServer();
    MisbehavingServer(const MisbehavingServer &) = delete;
    MisbehavingServer &operator=(const MisbehavingServer &) = delete;

    bool Start();  // listens on 127.0.0.1, a free port, answering ServerAnswer::Catalogue
    void Stop();   // closes the listener and every connection, joins every thread
    std::uint16_t Port() const { return m_port; }

    // How connections made from now on are answered; false when that could not be arranged.
    bool SetAnswer(ServerAnswer answer);

    std::size_t Connections() const { return m_accepted.load(); }

private:
    bool DropPackets();
    void AcceptLoop();
    void Serve(platform::Socket client, ServerAnswer answer);
    bool Listen(int backlog);

    platform::SocketLibrary m_library;
    std::string m_catalogueJson;
    std::uint16_t m_port = 0;
    platform::Socket m_listener;
    platform::Socket m_backlogFiller;
    std::atomic<ServerAnswer> m_answer{ServerAnswer::Catalogue};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_accepting{false};
    std::atomic<std::size_t> m_accepted{0};
    std::thread m_acceptThread;
    std::mutex m_lock;  // m_connectionThreads
    std::vector<std::thread> m_connectionThreads;
};
