// Incremental decoder of the chunked transfer coding, for a stream whose head announced it.
//
// Each chunk is a hexadecimal size line (extensions after ";" are skipped), the data and a line
// end; a chunk of size 0 is the last one, followed by trailer fields and an empty line. A bare
// LF is accepted wherever CR LF is expected. Decode takes any number of input bytes and writes
// the data bytes among them to the output, which may be the input itself: the output never runs
// ahead of the input, so a receive buffer can be decoded in place.
//
//     ChunkedBodyDecoder chunked;
//     const auto step = chunked.Decode(block, received, block);    // in place
//     // block[0 .. step.produced) is stream data;
//     // Done: the body has ended (bytes behind step.consumed are not part of it);
//     // Malformed: not the chunked coding; the stream cannot go on.
#pragma once

#include <cstddef>
#include <cstdint>

class ChunkedBodyDecoder {
public:
    enum class State {
        NeedMore,   // inside the body: feed the next bytes
        Done,       // the last chunk and the trailer section have been read
        Malformed,  // the bytes broke the coding; nothing more is decoded
    };
    struct Progress {
        State state;
        std::size_t consumed;  // input bytes read
        std::size_t produced;  // data bytes written to the output
    };

    // A size line with its extensions, and the whole trailer section, are kept to these bounds.
    static constexpr std::size_t kMaxSizeLineBytes = 4096;
    static constexpr std::size_t kMaxTrailerBytes = 16 * 1024;

    // output must have room for size bytes; it may equal input (or lie before it).
    Progress Decode(const char *input, std::size_t size, char *output);

    State CurrentState() const;

private:
    enum class Step {
        SizeDigits,
        SizeExtension,
        SizeLineFeed,
        Data,
        DataCarriageReturn,
        DataLineFeed,
        TrailerLineStart,
        TrailerLine,
        TrailerEndLineFeed,
        Done,
        Malformed,
    };

    bool TakeControlByte(char c);

    Step m_step = Step::SizeDigits;
    bool m_sawDigit = false;
    std::uint64_t m_remaining = 0;
    std::size_t m_lineBytes = 0;
    std::size_t m_trailerBytes = 0;
};
