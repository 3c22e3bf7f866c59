// The head of the server's answer to the stream request: what it says about the stream.
//
// The bytes are taken as peeked off the connection; Take says how many of them belong to the
// head, so that exactly those are removed and the first byte left is the first stream byte.
// Interim answers before it ("HTTP/1.1 100 Continue") are read over as part of it, within the
// same 16 KiB.
//
//     StreamAnswerHead head;
//     const std::size_t headBytes = head.Take(peeked, size);   // remove headBytes from the socket
//     if (head.CurrentVerdict() == StreamAnswerHead::Verdict::Accepted) { /* head.Chunked() */ }
#pragma once

#include <cstddef>
#include <cstdint>

#include "http/head_parser.h"

class StreamAnswerHead {
public:
    enum class Verdict {
        Pending,    // the head goes on
        Accepted,   // a status from 200 to 299: the stream follows
        Refused,    // a well-formed status line with any other status
        Malformed,  // no HTTP status line, or no end within 16 KiB
        Closed,     // the connection ended inside the head
    };

    StreamAnswerHead();

    // Bytes of data that belong to the head; all of them while the verdict is Pending.
    std::size_t Take(const char *data, std::size_t size);
    // The connection ended (or failed) before the head did.
    void ConnectionEnded();

    Verdict CurrentVerdict() const;
    std::int32_t Status() const { return m_parser.Status(); }  // 0 when none was read
    bool Chunked() const { return m_parser.Chunked(); }

private:
    ResponseHeadParser m_parser;
};
