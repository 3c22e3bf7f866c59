/*
 * Takes peeked bytes off the socket with receives of at most one buffer, repeating because a
 * receive may return fewer.
 */
#include "http/head_reader.h"

bool DiscardPeeked(SocketHandle sock, std::size_t count, char *buffer, std::size_t bufferSize)
{
    while (count > 0) {
        const std::size_t piece = count < bufferSize ? count : bufferSize;
        const int got = SocketReceive(sock, buffer, static_cast<int>(piece));
        if (got < 1) return false;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}
