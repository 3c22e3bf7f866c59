// The response head parser, in the client's mode (no limit) and the stream start's (16 KiB,
// well-formed status line), fed in chunks of every size. Each run is compared with a plain
// one-shot reading of the same bytes by the rules the client has always used (interim 1xx heads
// read over), and the consumed counts must tell exactly where the body begins.
#include <climits>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "http/chunked_decoder.h"
#include "http/head_parser.h"
#include "tests/fuzz/fuzz_support.h"

using State = ResponseHeadParser::State;

namespace {

struct Reading {
    State state = State::NeedMore;
    std::size_t headBytes = 0;
    std::int32_t status = 0;
    bool wellFormed = false;
    bool chunked = false;
    std::size_t interims = 0;
    HeaderLists lists;
    HeaderMap last;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// atoi as the Windows runtime reads it: blanks, a sign, digits; saturating.
std::int32_t Atoi(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 31);
    if (negative) return static_cast<std::int32_t>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

bool WellFormedStatus(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return false;
    if (!IsDigit(line[5]) || line[6] != '.' || !IsDigit(line[7]) || line[8] != ' ') return false;
    if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
    return line.size() == 12 || line[12] == ' ';
}

void TakeStatus(Reading &r, std::string_view line)
{
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) r.status = Atoi(line.substr(space + 1));
    r.wellFormed = WellFormedStatus(line);
}

void TakeField(Reading &r, std::string_view line)
{
    std::string name;
    std::string value;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        name = std::string(line);
        value = std::string(line[0] == ' ' ? line.substr(1) : line);
    } else {
        name = std::string(line.substr(0, colon));
        value = std::string(line.substr(colon + 1));
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    }
    if (SameIgnoringCase(name, "Transfer-Encoding")) {
        std::string lastCoding;
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            std::string coding = value.substr(start, end - start);
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
                coding.erase(0, 1);
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
                coding.pop_back();
            if (!coding.empty()) lastCoding = coding;
            start = end + 1;
        }
        if (!lastCoding.empty()) r.chunked = SameIgnoringCase(lastCoding, "chunked");
    }
    r.last[name] = value;
    r.lists[name].push_back(value);
}

// The head read line by line from the whole input. limit 0: none; otherwise the stream start's
// rules: the head must end within limit bytes and begin with a well-formed status line.
Reading ReadWhole(std::string_view data, std::size_t limit)
{
    Reading r;
    bool statusLine = true;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\0')
            ++end;
        if (limit != 0 && end >= limit) {
            r.state = State::Malformed;
            r.headBytes = limit;
            return r;
        }
        std::string_view line = data.substr(pos, end - pos);
        if (end == data.size()) {
            if (statusLine) {
                TakeStatus(r, line);
            } else {
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                if (!line.empty()) TakeField(r, line);
            }
            r.state = State::Truncated;
            r.headBytes = data.size();
            return r;
        }
        pos = end + 1;
        if (statusLine) {
            statusLine = false;
            TakeStatus(r, line);
            if (limit != 0 && !r.wellFormed) {
                r.state = State::Malformed;
                r.headBytes = pos;
                return r;
            }
        } else {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty() && r.wellFormed && r.status >= 100 && r.status <= 199 && r.status != 101) {
                // An interim answer: the next line is the status line of the next head.
                const std::size_t interims = r.interims + 1;
                r = Reading();
                r.interims = interims;
                statusLine = true;
            } else if (line.empty()) {
                r.state = State::Complete;
                r.headBytes = pos;
                return r;
            } else {
                TakeField(r, line);
            }
        }
        if (limit != 0 && pos >= limit) {
            r.state = State::Malformed;
            r.headBytes = limit;
            return r;
        }
    }
}

Reading FeedInChunks(std::string_view data, HeadParserOptions options, std::uint64_t planSeed)
{
    ResponseHeadParser parser(options);
    std::size_t consumed = 0;
    std::size_t at = 0;
    for (const std::size_t size : ChunkPlan(planSeed, data.size())) {
        const auto progress = parser.Feed(data.data() + at, size);
        FUZZ_CHECK(progress.consumed <= size);
        FUZZ_CHECK(progress.state == parser.CurrentState());
        consumed += progress.consumed;
        at += size;
        if (progress.state != State::NeedMore) break;
        FUZZ_CHECK(progress.consumed == size);
    }
    if (parser.CurrentState() == State::NeedMore) {
        FUZZ_CHECK(consumed == data.size());
        FUZZ_CHECK(parser.EndOfInput() == State::Truncated);
    } else {
        // A parser that has stopped takes nothing more, and the end of input changes nothing.
        const State stopped = parser.CurrentState();
        const auto again = parser.Feed("\r\n\r\nX: y\r\n\r\n");
        FUZZ_CHECK(again.consumed == 0 && again.state == stopped);
        FUZZ_CHECK(parser.EndOfInput() == stopped);
    }
    // The head ends exactly where the consumed counts say: the next byte is the first body byte.
    FUZZ_CHECK(consumed == parser.HeadBytes());
    FUZZ_CHECK(parser.HeadBytes() <= data.size());
    if (options.maxHeadBytes != 0) FUZZ_CHECK(parser.HeadBytes() <= options.maxHeadBytes);
    if (parser.CurrentState() == State::Complete) {
        const char ender = data[parser.HeadBytes() - 1];
        FUZZ_CHECK(ender == '\n' || ender == '\0');
        if (options.requireStatusLine) FUZZ_CHECK(parser.StatusLineWellFormed());
    }

    Reading r;
    r.state = parser.CurrentState();
    r.headBytes = parser.HeadBytes();
    r.status = parser.Status();
    r.wellFormed = parser.StatusLineWellFormed();
    r.chunked = parser.Chunked();
    r.interims = parser.InterimHeads();
    r.lists = parser.FieldLists();
    r.last = parser.LastValues();

    FUZZ_CHECK(r.lists.size() == r.last.size());
    for (const auto &[name, values] : r.lists) {
        FUZZ_CHECK(!values.empty());
        const auto found = r.last.find(name);
        FUZZ_CHECK(found != r.last.end() && found->second == values.back());
    }
    // The catalogue judges a finished reply by its fields alone: that must agree with the parser,
    // and never miss a chunked body. The lists keep no order between spellings of the name.
    if (r.state == State::Complete) {
        std::size_t spellings = 0;
        for (const auto &field : r.lists)
            spellings += SameIgnoringCase(field.first, "Transfer-Encoding") ? 1 : 0;
        const bool announced = AnnouncesChunkedCoding(r.lists);
        FUZZ_CHECK(announced || !r.chunked);
        if (spellings <= 1) FUZZ_CHECK(announced == r.chunked);
    }
    return r;
}

void CheckSame(const Reading &got, const Reading &expected)
{
    FUZZ_CHECK(got.state == expected.state);
    FUZZ_CHECK(got.headBytes == expected.headBytes);
    FUZZ_CHECK(got.status == expected.status);
    FUZZ_CHECK(got.wellFormed == expected.wellFormed);
    FUZZ_CHECK(got.chunked == expected.chunked);
    FUZZ_CHECK(got.interims == expected.interims);
    FUZZ_CHECK(got.lists == expected.lists);
    FUZZ_CHECK(got.last == expected.last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    const std::uint64_t planSeed = provider.ConsumeIntegral<std::uint64_t>();
    // A long run of one byte somewhere in the input reaches the stream limit without a huge input.
    const std::size_t padAt = provider.ConsumeIntegral<std::uint16_t>();
    const std::size_t padLength = provider.ConsumeIntegralInRange<std::size_t>(0, 3) * 6000;
    const char padByte = provider.ConsumeBool() ? 'a' : ' ';
    std::string data = provider.ConsumeRemainingBytesAsString();
    data.insert(std::min(padAt, data.size()), padLength, padByte);

    const HeadParserOptions client;
    const HeadParserOptions stream = ResponseHeadParser::StreamOptions();
    FUZZ_CHECK(stream.maxHeadBytes == 16 * 1024 && stream.requireStatusLine);

    const Reading clientWhole = ReadWhole(data, 0);
    CheckSame(FeedInChunks(data, client, planSeed), clientWhole);
    CheckSame(FeedInChunks(data, client, ~planSeed), clientWhole);
    const Reading streamWhole = ReadWhole(data, stream.maxHeadBytes);
    CheckSame(FeedInChunks(data, stream, planSeed), streamWhole);
    CheckSame(FeedInChunks(data, stream, planSeed * 31 + 7), streamWhole);

    // A head the stream start accepts is the same head the client reads.
    if (streamWhole.state == State::Complete) {
        FUZZ_CHECK(clientWhole.state == State::Complete);
        FUZZ_CHECK(clientWhole.headBytes == streamWhole.headBytes);
        FUZZ_CHECK(clientWhole.lists == streamWhole.lists);
    }

    // What the stream start does behind an accepted head: decode a chunked body in place.
    if (streamWhole.state == State::Complete && streamWhole.chunked) {
        std::string body = data.substr(streamWhole.headBytes);
        ChunkedBodyDecoder decoder;
        const auto step = decoder.Decode(body.data(), body.size(), body.data());
        FUZZ_CHECK(step.produced <= step.consumed && step.consumed <= body.size());
    }

    // The one-line check agrees with the parser's reading of the status line.
    const std::size_t lineEnd = data.find_first_of(std::string_view("\n\0", 2));
    if (clientWhole.interims == 0)
        FUZZ_CHECK(IsWellFormedStatusLine(std::string_view(data).substr(0, lineEnd)) == clientWhole.wellFormed);
    return 0;
}
