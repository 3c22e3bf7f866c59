#include "base/socket.h"

#include <winsock2.h>

#include <cstdlib>

static_assert(sizeof(SocketHandle) == sizeof(SOCKET) && kNoSocket == INVALID_SOCKET, "a SocketHandle is a SOCKET");

// The header's extern declarations give these external linkage; a namespace-scope const would
// otherwise be visible in this file alone.
const int kSocketErrorTimedOut = WSAETIMEDOUT;
const int kSocketErrorCancelled = WSAECANCELLED;
const int kSocketErrorHostNotFound = WSAHOST_NOT_FOUND;
const int kSocketErrorNoMemory = WSA_NOT_ENOUGH_MEMORY;
const int kSocketErrorRefused = WSAECONNREFUSED;

void CloseSocket(SocketHandle sock) noexcept
{
    closesocket(sock);
}

int LastSocketError() noexcept
{
    return WSAGetLastError();
}

void ClearLastSocketError() noexcept
{
    WSASetLastError(0);
}

bool IsReceiveTimeoutError(int error) noexcept
{
    return error == WSAETIMEDOUT;
}

bool StartSocketLibrary() noexcept
{
    WSADATA wsaData;
    // WSAStartup returns its error directly. Winsock counts the successes, and each needs one
    // StopSocketLibrary.
    return WSAStartup(0x0202, &wsaData) == 0;
}

void StopSocketLibrary() noexcept
{
    WSACleanup();
}

void SocketLibraryStartup() noexcept
{
    if (StartSocketLibrary()) std::atexit([] { StopSocketLibrary(); });
}

int SocketSend(SocketHandle sock, const char *data, int size) noexcept
{
    return send(sock, data, size, 0);
}

int SocketReceive(SocketHandle sock, char *buffer, int size) noexcept
{
    return recv(sock, buffer, size, 0);
}

int SocketPeek(SocketHandle sock, char *buffer, int size) noexcept
{
    return recv(sock, buffer, size, MSG_PEEK);
}

bool WaitSocketReadable(SocketHandle sock, std::uint32_t timeoutMs) noexcept
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock, &readable);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 and 500000.
    timeval timeout{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument. With one socket watched, 1 means readable, 0 a time-out
    // and SOCKET_ERROR a failure.
    return select(0, &readable, nullptr, nullptr, &timeout) == 1;
}

std::uint32_t SocketBufferedBytes(SocketHandle sock) noexcept
{
    u_long buffered = 0;
    if (ioctlsocket(sock, FIONREAD, &buffered) != 0) return 0;
    return static_cast<std::uint32_t>(buffered);
}

void SetReceiveTimeout(SocketHandle sock, std::uint32_t timeoutMs) noexcept
{
    const DWORD timeout = timeoutMs;
    // Windows takes this option as a DWORD of milliseconds, where 0 means no limit.
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
}

void ReserveReceiveRoom(SocketHandle sock, int bytes) noexcept
{
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
}
