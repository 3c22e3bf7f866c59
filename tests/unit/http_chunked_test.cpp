// The chunked transfer coding of a stream body.
#include <gtest/gtest.h>

#include "http/chunked_decoder.h"

using State = ChunkedBodyDecoder::State;

namespace {

// Totals over all pieces of one run: consumed and data add up, while state is that of the last
// Decode call. consumed counts the coding bytes too, so it is normally larger than data.size().
struct Decoded {
    State state;
    std::size_t consumed;
    std::string data;
};

// Decodes in pieces of the given size, in place in a copy of each piece as a ring block would be.
Decoded DecodeInPieces(std::string_view input, std::size_t pieceSize)
{
    // One decoder serves all the pieces, so a size line or a CR LF cut between two of them carries
    // on where it stopped.
    ChunkedBodyDecoder decoder;
    Decoded result{State::NeedMore, 0, {}};
    // The first state other than NeedMore ends the run, so later pieces never reach a finished
    // decoder. pieceSize must not be 0, or the loop would not advance. Empty input returns
    // NeedMore with nothing consumed.
    for (std::size_t at = 0; at < input.size() && result.state == State::NeedMore; at += pieceSize) {
        std::string block(input.substr(at, pieceSize));
        const auto progress = decoder.Decode(block.data(), block.size(), block.data());
        // Decoding in place depends on this: output that overtook the input would overwrite bytes
        // not yet read.
        EXPECT_LE(progress.produced, progress.consumed);
        result.state = progress.state;
        result.consumed += progress.consumed;
        result.data.append(block.data(), progress.produced);
    }
    return result;
}

}  // namespace

TEST(ChunkedDecoder, DecodesWellFormedBodiesInAnyPieces)
{
    struct Case {
        // A std::string, not a C string, because one body carries a NUL inside its chunk data.
        std::string input;
        std::string data;
        State state;
    };
    const Case cases[] = {
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", State::Done},
        {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789", State::Done},
        {"a;name=value;x=\"q;r\"\r\nabcdefghij\r\n0;last\r\n\r\n", "abcdefghij", State::Done},
        {"3 \t;ext\r\nabc\r\n0\r\n\r\n", "abc", State::Done},
        {"0003\r\nabc\r\n000\r\n\r\n", "abc", State::Done},
        {"3\nabc\n0\n\n", "abc", State::Done},  // bare LF
        {std::string("2\r\n\r\n\r\n2\r\n\0\n\r\n0\r\n\r\n", 19), std::string("\r\n\0\n", 4), State::Done},
        {"1\r\nx\r\n0\r\nExpires: never\r\nX: y\r\n\r\n", "x", State::Done},
        {"1\r\nx\r\n0\r\nX: y\n\n", "x", State::Done},
        {"0\r\n\r\n", "", State::Done},
        {"ffffffffffffffff\r\nabc", "abc", State::NeedMore},  // the largest size
        {"4\r\nab", "ab", State::NeedMore},
        {"4\r\nabcd\r\n", "abcd", State::NeedMore},
    };
    for (const Case &c : cases) {
        // From single bytes up to the whole input at once, so each possible cut inside a size
        // line, data or line end occurs.
        for (std::size_t piece = 1; piece <= c.input.size(); ++piece) {
            SCOPED_TRACE(c.input + " / " + std::to_string(piece));
            const Decoded decoded = DecodeInPieces(c.input, piece);
            EXPECT_EQ(decoded.state, c.state);
            EXPECT_EQ(decoded.data, c.data);
            // In the Done cases the end is seen exactly at the last byte; in the NeedMore cases
            // the decoder holds no byte back for the next call.
            EXPECT_EQ(decoded.consumed, c.input.size());
        }
    }
}

TEST(ChunkedDecoder, StopsBehindTheLastChunk)
{
    const std::string input = "2\r\nab\r\n0\r\n\r\nNEXT";
    std::string block = input;
    ChunkedBodyDecoder decoder;
    const auto progress = decoder.Decode(block.data(), block.size(), block.data());
    EXPECT_EQ(progress.state, State::Done);
    // The coding takes 12 of the 16 bytes, so NEXT stays with the caller.
    EXPECT_EQ(progress.consumed, input.size() - 4);
    EXPECT_EQ(block.substr(0, progress.produced), "ab");
    // Once Done, a further call takes nothing, not even a byte that could begin a new chunk.
    EXPECT_EQ(decoder.Decode("x", 1, block.data()).consumed, 0u);
}

TEST(ChunkedDecoder, ReportsBrokenCoding)
{
    const std::string cases[] = {
        "\r\n",    // no size
        "g\r\n",   // not hex
        ";x\r\n",  // extension without size
        "-1\r\n",
        "0x10\r\n",
        "3\rX",       // CR not followed by LF
        "3\r\nabcX",  // data not followed by a line end
        "3\r\nabc\rX",
        "10000000000000000\r\n",             // over 64 bits
        "1\r\nx\r\n0\r\n\rX",                // broken end of trailers
        "HTTP/1.1 200 OK\r\n",               // a second head is no chunk
        std::string("\x47\x40\x00\x10", 4),  // raw transport stream
        "1" + std::string(ChunkedBodyDecoder::kMaxSizeLineBytes, ';') + "\r\n",
        "0\r\n" + std::string(ChunkedBodyDecoder::kMaxTrailerBytes, 'x') + "\r\n\r\n",
    };
    for (const std::string &input : cases) {
        SCOPED_TRACE(input.substr(0, 40));
        EXPECT_EQ(DecodeInPieces(input, input.size()).state, State::Malformed);
        // Single bytes check that the size line and trailer bounds are counted across calls; a
        // count begun anew in each call would never reach them.
        EXPECT_EQ(DecodeInPieces(input, 1).state, State::Malformed);
    }
    // Within the bounds, long extensions and trailers are fine.
    const std::string longExtension = "1" + std::string(ChunkedBodyDecoder::kMaxSizeLineBytes - 3, ';') + "\r\nz\r\n";
    // One digit, the semicolons and CR LF make a size line of exactly kMaxSizeLineBytes. The state
    // is NeedMore because no zero-size chunk has come.
    EXPECT_EQ(DecodeInPieces(longExtension, 7).state, State::NeedMore);
}

TEST(ChunkedDecoder, DecodesIntoASeparateBuffer)
{
    const std::string input = "3\r\nabc\r\n2\r\nde\r\n";
    // The input's size is always enough room, since decoding produces no more than it consumes.
    std::string output(input.size(), '.');
    ChunkedBodyDecoder decoder;
    const auto progress = decoder.Decode(input.data(), input.size(), output.data());
    EXPECT_EQ(progress.state, State::NeedMore);
    // The data of both chunks lies back to back: 15 bytes in, 5 out.
    EXPECT_EQ(output.substr(0, progress.produced), "abcde");
}
