// The sockets of the tools (the emulators, the plain clients of the tests and benchmarks): an owner
// with the few operations they use, on loopback. Winsock on Windows (win32/), BSD sockets
// elsewhere (posix/); the build picks the file. Every socket is close-on-exec, and no send raises
// SIGPIPE.
//
//     platform::SocketLibrary library;                     // WSAStartup on Windows, for its life
//     platform::Socket s = platform::Socket::Tcp(AF_INET);
//     if (!s.ConnectLoopback(port)) ... platform::LastNetError() == platform::NetError::Refused ...
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

#if defined(_WIN32)
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
#endif

// Why the calling thread's last socket call failed, in the words the tools test for.
enum class NetError {
    None,
    WouldBlock,  // a non-blocking call that would have waited
    Refused,     // nobody listens there
    Reset,       // the peer reset the connection
    TimedOut,
    Other,
};
NetError LastNetError();
int LastErrorCode();  // the system's own number (WSAGetLastError, errno)

// The socket library of the system, started for as long as the object lives (Winsock needs
// WSAStartup in every user; elsewhere there is nothing to start).
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary &) = delete;
    SocketLibrary &operator=(const SocketLibrary &) = delete;
    bool Ready() const { return m_ready; }

private:
    bool m_ready = false;
};

class Socket {
public:
    Socket() = default;
    Socket(NativeSocket socket, int family) : m_socket(socket), m_family(family) {}
    ~Socket() { Close(); }
    Socket(Socket &&other) noexcept : m_socket(other.m_socket), m_family(other.m_family) { other.m_socket = kNoSocket; }
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // A TCP socket of the family (AF_INET or AF_INET6); not Valid() when none could be made.
    static Socket Tcp(int family);

    bool Valid() const { return m_socket != kNoSocket; }
    NativeSocket Native() const { return m_socket; }
    void Close();

    bool SetNonBlocking();
    bool SetNoDelay();
    bool SetReuseAddress();
    // A listener may bind its port again while connections it closed wait out their time there
    // (Linux refuses that without SO_REUSEADDR; Windows allows it, and there SO_REUSEADDR would
    // let another socket share a port in use).
    bool AllowRebind();
    bool SetIpv6Only();
    // The close that follows sends a reset instead of an orderly end (SO_LINGER 0).
    bool SetAbortiveClose();
    bool ShutdownSend();
    // Ends the connection while another thread may be blocked in a call on it. Windows (and Wine)
    // wake such a call only when the socket is closed, so it is closed here; Linux wakes it only
    // when the socket is shut down (closing it under the call would not), so it is shut down here
    // and closed with the owner.
    void EndWhileInUse();

    // 127.0.0.1 or ::1 (the socket's family), `port` (0: one the system chooses).
    bool BindLoopback(uint16_t port);
    bool Listen(int backlog);
    // The next connection (not Valid() when none is there or the call failed).
    Socket Accept() const;
    // A blocking connect to 127.0.0.1 or ::1 (the socket's family).
    bool ConnectLoopback(uint16_t port);

    // Bytes sent or received (> 0), 0 when the peer closed (Receive only), < 0 on a failure
    // (LastNetError says which; NetError::WouldBlock on a non-blocking socket with nothing to do).
    long Send(const void *data, size_t size);
    long Receive(void *buffer, size_t size);

    bool LocalAddress(sockaddr_storage *address) const;  // getsockname
    bool PeerAddress(sockaddr_storage *address) const;   // getpeername
    uint16_t LocalPort() const;                          // 0 when unknown
    uint16_t PeerPort() const;
    // The address and port the socket has, as a Host field names them: "127.0.0.1:40772",
    // "[::1]:40772"; empty when unknown.
    std::string LocalAuthority() const;

    // On an orderly end the system still sends what it holds; an abortive close drops it. Waits
    // (up to `timeout`) until the peer has taken every byte sent, where the system tells (Linux),
    // so that a reset follows all of them; returns at once where it does not.
    void WaitUntilSent(std::chrono::milliseconds timeout) const;

private:
    NativeSocket m_socket = kNoSocket;
    int m_family = 0;  // AF_INET or AF_INET6
};

// 1: readable (data, a connection to accept, or the peer's end), 0: nothing within `timeout`,
// -1: failed.
int WaitReadable(NativeSocket socket, std::chrono::milliseconds timeout);
// 1: room to send (or a connect finished), 0: none within `timeout`, -1: failed.
int WaitWritable(NativeSocket socket, std::chrono::milliseconds timeout);

// 127.0.0.1 and the port.
sockaddr_in Ipv4Loopback(uint16_t port);
// 127.0.0.1 or ::1 with the port; the address's length.
int LoopbackAddress(int family, uint16_t port, sockaddr_storage *address);

}  // namespace platform
