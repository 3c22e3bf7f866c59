/*
 * Checks how the head of an HTTP answer is judged and how that judgement reaches a waiting thread.
 * Judge feeds a response piece by piece to a ResponseHeadParser until StreamHeadVerdict stops
 * answering Pending, and the table test compares the verdict, status, chunking and bytes taken.
 * The byte count matters because whatever follows the head belongs to the stream. A second test
 * pins the size limit to the byte, and the last takes HeadHandshake through four orders of events:
 * verdict before the wait, during it, after it timed out, and the wait called off.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tuner/stream_head.h"

namespace {

// Joined to a std::string this counts as a C string and ends at its zero byte, so the cases below
// get two bytes of it, 0x47 and 0x40.
constexpr char kTsStart[] = "\x47\x40\x00\x10";

struct Judged {
    HeadVerdict verdict;
    std::size_t headBytes;
    int status;
    bool chunked;
};

// Feeds the bytes in pieces of the given size, as peeks of a connection would.
Judged Judge(const std::string &bytes, std::size_t piece, bool ended = false)
{
    ResponseHeadParser head(ResponseHeadParser::StreamOptions());
    std::size_t taken = 0;
    // Feeding stops at the first verdict, so the sum of consumed bytes is the length of everything
    // up to the end of the head, interim heads included.
    for (std::size_t at = 0; at < bytes.size() && StreamHeadVerdict(head) == HeadVerdict::Pending; at += piece) {
        const std::string chunk = bytes.substr(at, piece);
        const std::size_t took = head.Feed(chunk).consumed;
        taken += took;
        // While the verdict is pending the parser must take the whole piece. It may leave bytes
        // over only in the piece that settles the verdict, as those are already body or stream.
        if (StreamHeadVerdict(head) == HeadVerdict::Pending) EXPECT_EQ(took, chunk.size());
    }
    if (ended) head.EndOfInput();
    return {StreamHeadVerdict(head), taken, head.Status(), head.Chunked()};
}

}  // namespace

TEST(StreamHead, VerdictsAndTheExactHeadLength)
{
    using V = HeadVerdict;
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n";
    // The explicit length keeps the two zero bytes; without it the string would end at the first
    // one and the case would test nothing behind the head.
    const std::string nul = std::string("HTTP/1.0 200 OK\r\n\r\n") + std::string("\0\0", 2);
    struct Case {
        const char *what;
        std::string bytes;
        bool ended;
        V verdict;
        // Interim heads count: a 100 head is 25 bytes and the 503 head behind it 21, which gives
        // the 46 of "100 then a refusal". The 404 case stops at 45, before its five body bytes.
        std::size_t headBytes;
        // The status of the final answer. An interim 100 or 199 leaves it at 0, so a connection
        // closed after a 100 reports no status.
        int status;
        bool chunked;
    };
    const Case cases[] = {
        {"accepted, stream behind", ok + kTsStart, false, V::Accepted, ok.size(), 200, false},
        {"bare line feeds", "HTTP/1.0 206 Partial\n\n\x47", false, V::Accepted, 22, 206, false},
        {"NUL after the head is stream", nul, false, V::Accepted, nul.size() - 2, 200, false},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope\n", false, V::Refused, 45, 404, false},
        {"busy", "HTTP/1.1 503 Service Unavailable\r\n\r\n", false, V::Refused, 36, 503, false},
        {"101: not interim, below 2xx", "HTTP/1.1 101 X\r\n\r\n", false, V::Refused, 18, 101, false},
        {"100 then the answer", "HTTP/1.1 100 Continue\r\n\r\n" + ok + kTsStart, false, V::Accepted, 25 + ok.size(),
         200, false},
        {"100 then a refusal", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\n\r\n", false, V::Refused, 46, 503,
         false},
        {"199 waits for the answer", "HTTP/1.1 199 X\r\n\r\n", false, V::Pending, 18, 0, false},
        {"closed after 100", "HTTP/1.1 100 Continue\r\n\r\n", true, V::Closed, 25, 0, false},
        {"just above 2xx", "HTTP/1.1 300 X\r\n\r\n", false, V::Refused, 18, 300, false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\n", false, V::Accepted, 47, 200, true},
        {"no status line: a raw stream", std::string(kTsStart) + "\r\n\r\n", false, V::Malformed, 6, 0, false},
        {"status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", false, V::Malformed, 18, 2000, false},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Ty", true, V::Closed, 27, 200, false},
        {"closed before anything", "", true, V::Closed, 0, 0, false},
        {"head goes on", "HTTP/1.1 200 OK\r\nX: y\r\n", false, V::Pending, 23, 200, false},
    };
    for (const Case &c : cases) {
        // One byte at a time splits every CR from its LF and every blank line; 4096 is longer than
        // each case, so all of it arrives in one piece. The result must not depend on the split.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Judged judged = Judge(c.bytes, piece, c.ended);
            EXPECT_EQ(judged.verdict, c.verdict);
            EXPECT_EQ(judged.status, c.status);
            EXPECT_EQ(judged.chunked, c.chunked);
            // A malformed answer has no end of head to compare, so the length in its table row is
            // not checked.
            if (c.verdict != V::Malformed) EXPECT_EQ(judged.headBytes, c.headBytes);
        }
    }
}

TEST(StreamHead, HeadOver16KiBIsMalformed)
{
    const std::string start = "HTTP/1.1 200 OK\r\nX-Padding: ";
    const std::string end = "\r\n\r\n";
    // The 28 bytes of start and 4 of end leave 16352 for padding, so this head is exactly 16384
    // bytes with its blank line counted. One more byte below tips it over.
    const std::string fits = start + std::string(16 * 1024 - start.size() - end.size(), 'x') + end;
    EXPECT_EQ(Judge(fits, 4096).verdict, HeadVerdict::Accepted);
    const std::string over = start + std::string(16 * 1024 - start.size() - end.size() + 1, 'x') + end;
    EXPECT_EQ(Judge(over, 4096).verdict, HeadVerdict::Malformed);
}

// SetChannel takes the verdict while it waits; one that comes later is PushIoThread's, and Stop
// calls the wait off.
TEST(StreamHead, HandshakeHandsTheVerdictToAWaitingSetChannelOnly)
{
    {
        HeadHandshake handshake;
        // Delivered before anyone waits: the verdict is kept and counts as taken, and even a wait
        // of no length finds it.
        EXPECT_TRUE(handshake.Deliver(HeadVerdict::Refused, 503));
        const HeadHandshake::Answer answer = handshake.Await(WaitDeadline::After(0));
        EXPECT_EQ(answer.verdict, HeadVerdict::Refused);
        EXPECT_EQ(answer.status, 503);
        EXPECT_FALSE(answer.calledOff);
    }
    {
        HeadHandshake handshake;
        bool taken = false;
        std::thread push([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            taken = handshake.Deliver(HeadVerdict::Accepted, 200);
        });
        const HeadHandshake::Answer answer = handshake.Await(WaitDeadline::Never());
        push.join();
        // The thread's plain bool may be read here because the join comes first.
        EXPECT_TRUE(taken);
        EXPECT_EQ(answer.verdict, HeadVerdict::Accepted);
        EXPECT_EQ(answer.status, 200);
    }
    {
        HeadHandshake handshake;
        const HeadHandshake::Answer answer = handshake.Await(WaitDeadline::After(10));
        // Pending with calledOff unset means the time ran out. That wait also closes the
        // handshake, so the later Deliver returns false and the verdict stays with its sender.
        EXPECT_EQ(answer.verdict, HeadVerdict::Pending);
        EXPECT_FALSE(answer.calledOff);
        EXPECT_FALSE(handshake.Deliver(HeadVerdict::Refused, 503)) << "SetChannel has returned";
    }
    {
        HeadHandshake handshake;
        std::thread stop([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            handshake.CallOff();
        });
        const HeadHandshake::Answer answer = handshake.Await(WaitDeadline::Never());
        stop.join();
        // The verdict is Pending here as after a time-out; only calledOff tells the two apart.
        EXPECT_TRUE(answer.calledOff);
        EXPECT_EQ(answer.verdict, HeadVerdict::Pending);
    }
}
