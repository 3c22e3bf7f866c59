#include "http/chunked_decoder.h"

#include <cstring>

#include "base/ascii_text.h"

ChunkedBodyDecoder::State ChunkedBodyDecoder::CurrentState() const
{
    if (m_step == Step::Done) return State::Done;
    if (m_step == Step::Malformed) return State::Malformed;
    return State::NeedMore;
}

ChunkedBodyDecoder::Progress ChunkedBodyDecoder::Decode(const char *input, std::size_t size, char *output)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < size && CurrentState() == State::NeedMore) {
        if (m_step == Step::Data) {
            std::size_t run = size - in;
            // The comparison is made in 64 bits; the cast follows only when the value is below
            // run, so a huge chunk size is not cut where size_t has 32 bits.
            if (run > m_remaining) run = static_cast<std::size_t>(m_remaining);
            // Decoding in place makes the two ranges overlap, which memcpy does not allow.
            std::memmove(output + out, input + in, run);
            in += run;
            out += run;
            m_remaining -= run;
            if (m_remaining == 0) m_step = Step::DataCarriageReturn;
            continue;
        }
        if (!TakeControlByte(input[in])) m_step = Step::Malformed;
        ++in;
    }
    return {CurrentState(), in, out};
}

// One byte outside chunk data; false when it breaks the coding.
bool ChunkedBodyDecoder::TakeControlByte(char c)
{
    switch (m_step) {
    case Step::SizeDigits:
    case Step::SizeExtension:
    case Step::SizeLineFeed:
        if (++m_lineBytes > kMaxSizeLineBytes) return false;
        break;
    case Step::TrailerLineStart:
    case Step::TrailerLine:
    case Step::TrailerEndLineFeed:
        if (++m_trailerBytes > kMaxTrailerBytes) return false;
        break;
    default:
        break;
    }

    const bool lineFeed = c == '\n';
    switch (m_step) {
    case Step::SizeDigits: {
        const int digit = HexDigitValue(c);
        if (digit >= 0) {
            if (m_remaining >> 60 != 0) return false;  // over 64 bits
            m_remaining = m_remaining << 4 | static_cast<std::uint64_t>(digit);
            m_sawDigit = true;
            return true;
        }
        if (!m_sawDigit) return false;
        if (c == ';' || c == ' ' || c == '\t') {
            m_step = Step::SizeExtension;
            return true;
        }
        if (c == '\r') {
            m_step = Step::SizeLineFeed;
            return true;
        }
        break;  // LF handled below
    }
    case Step::SizeExtension:
        if (c == '\r') {
            m_step = Step::SizeLineFeed;
            return true;
        }
        if (!lineFeed) return true;
        break;
    case Step::SizeLineFeed:
        if (!lineFeed) return false;
        break;
    case Step::DataCarriageReturn:
        if (c == '\r') {
            m_step = Step::DataLineFeed;
            return true;
        }
        [[fallthrough]];
    case Step::DataLineFeed:
        if (!lineFeed) return false;
        m_step = Step::SizeDigits;
        m_sawDigit = false;
        m_remaining = 0;
        m_lineBytes = 0;
        return true;
    case Step::TrailerLineStart:
        if (c == '\r') {
            m_step = Step::TrailerEndLineFeed;
            return true;
        }
        m_step = lineFeed ? Step::Done : Step::TrailerLine;
        return true;
    case Step::TrailerLine:
        if (lineFeed) m_step = Step::TrailerLineStart;
        return true;
    case Step::TrailerEndLineFeed:
        if (!lineFeed) return false;
        m_step = Step::Done;
        return true;
    default:
        return false;
    }

    // The size line ended.
    if (!lineFeed) return false;
    m_step = m_remaining == 0 ? Step::TrailerLineStart : Step::Data;
    return true;
}
