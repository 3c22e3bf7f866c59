/*
 * Receives the bytes already peeked, in pieces that fit the buffer, until the count is used up.
 */
#include "http/win32/head_reader.h"

bool DiscardPeeked(SOCKET sock, std::size_t count, char *buffer, std::size_t bufferSize)
{
    while (count > 0) {
        const std::size_t piece = count < bufferSize ? count : bufferSize;
        const int got = recv(sock, buffer, static_cast<int>(piece), 0);
        if (got < 1) return false;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}
