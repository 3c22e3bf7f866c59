// The sockets of the driver: an owner, and the few operations the channel list, the stream, the
// probe and the magic packet use, with the platform's errors as plain numbers (WSAGetLastError on
// Windows, errno elsewhere). Sends never raise SIGPIPE and every socket is closed on exec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/unique_resource.h"

// A SOCKET on Windows (the same type), a file descriptor elsewhere.
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = ~SocketHandle{0};

void CloseSocket(SocketHandle sock) noexcept;

struct SocketTraits {
    using Type = SocketHandle;
    static Type None() noexcept { return kNoSocket; }
    static void Close(Type sock) noexcept { CloseSocket(sock); }
};
using UniqueSocket = UniqueResource<SocketTraits>;  // a socket, or kNoSocket

// The error of the last socket call of this thread that failed, and its reset to 0.
int LastSocketError() noexcept;
void ClearLastSocketError() noexcept;

// The errors the driver names itself (WSAETIMEDOUT, WSAECANCELLED, WSAHOST_NOT_FOUND,
// WSA_NOT_ENOUGH_MEMORY, WSAECONNREFUSED on Windows).
extern const int kSocketErrorTimedOut;
extern const int kSocketErrorCancelled;
extern const int kSocketErrorHostNotFound;
extern const int kSocketErrorNoMemory;
extern const int kSocketErrorRefused;
// Whether a receive failed because its time-out (SetReceiveTimeout) ran out.
bool IsReceiveTimeoutError(int error) noexcept;

// The socket library for as long as a caller needs it (WSAStartup 2.2 and WSACleanup on Windows;
// nothing to start elsewhere).
bool StartSocketLibrary() noexcept;
void StopSocketLibrary() noexcept;
// The same for the module's whole lifetime: started by the module's static initialisation, with
// its stop registered for the unload.
void SocketLibraryStartup() noexcept;

// Blocking calls on a connected socket: bytes moved, 0 when the peer ended the connection (receive
// and peek), -1 on failure. Peek leaves what it read on the socket.
int SocketSend(SocketHandle sock, const char *data, int size) noexcept;
int SocketReceive(SocketHandle sock, char *buffer, int size) noexcept;
int SocketPeek(SocketHandle sock, char *buffer, int size) noexcept;

// Waits up to timeoutMs until the socket has bytes (or its end) to receive; false on time-out or
// failure.
bool WaitSocketReadable(SocketHandle sock, std::uint32_t timeoutMs) noexcept;
// Bytes that have arrived and no receive has taken; 0 when that cannot be told.
std::uint32_t SocketBufferedBytes(SocketHandle sock) noexcept;
// A receive that waits longer than timeoutMs fails with an error IsReceiveTimeoutError names.
void SetReceiveTimeout(SocketHandle sock, std::uint32_t timeoutMs) noexcept;
// Room in the connection's receive buffer for at least `bytes` that no receive has taken yet.
void ReserveReceiveRoom(SocketHandle sock, int bytes) noexcept;
