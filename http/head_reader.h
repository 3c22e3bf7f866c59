// Reads the head of an HTTP answer off a connected socket, leaving the socket exactly at the first
// body byte: what has arrived is peeked at, the parser says how many of those bytes are the head's,
// and only those are taken off the socket. Used by the catalogue download and the stream start.
#pragma once

#include <cstddef>

#include "base/socket.h"

enum class HeadReadEnd {
    Over,             // the parser said the head is over (complete or not to be read further)
    ConnectionEnded,  // the connection closed or failed within the head
    GaveUp,           // waitReadable gave up before the head was over
};

// Takes exactly `count` bytes, already peeked, off the socket; false when the connection ended.
bool DiscardPeeked(SocketHandle sock, std::size_t count, char *buffer, std::size_t bufferSize);

// take(data, size, over) is given what has arrived and returns how many of those bytes belong to
// the head, setting `over` once it needs no more. waitReadable() is asked before each peek:
// true to go on (it may block until the socket is readable), false to give up.
template <typename Take, typename WaitReadable>
HeadReadEnd ReadHeadOff(SocketHandle sock, Take &&take, WaitReadable &&waitReadable)
{
    char buffer[4096];
    for (;;) {
        if (!waitReadable()) return HeadReadEnd::GaveUp;
        const int peeked = SocketPeek(sock, buffer, static_cast<int>(sizeof buffer));
        if (peeked < 1) return HeadReadEnd::ConnectionEnded;
        bool over = false;
        const std::size_t headBytes = take(static_cast<const char *>(buffer), static_cast<std::size_t>(peeked), over);
        if (!DiscardPeeked(sock, headBytes, buffer, sizeof buffer)) return HeadReadEnd::ConnectionEnded;
        if (over) return HeadReadEnd::Over;
    }
}
