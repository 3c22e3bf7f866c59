// The chunked transfer decoder, two ways. Raw: any bytes, decoded in place and into a separate
// buffer in different splits, must give the same state, counts and data. Round trip: the input
// taken as stream data, encoded in chunks of drawn sizes with extensions, bare LFs and trailers,
// must come back byte for byte, ending exactly behind the last line.
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "http/chunked_decoder.h"
#include "tests/fuzz/fuzz_support.h"

using State = ChunkedBodyDecoder::State;

namespace {

// What one run leaves behind: the state after the last call, the consumed counts added up and the
// output of all calls joined, so that runs with different splits can be compared field by field.
struct Decoded {
    State state = State::NeedMore;
    std::size_t consumed = 0;
    std::string data;
};

// An empty input gives an empty plan, as ChunkPlan does for a total of 0, so the decoder is not
// called with a zero-length piece.
std::vector<std::size_t> WholePlan(const std::string &input)
{
    return input.empty() ? std::vector<std::size_t>{} : std::vector<std::size_t>{input.size()};
}

// Feeds the pieces in order to one decoder, which has to carry its state across them. The plan may
// not add up to more than the input, since pieces are addressed in buffer without a further check.
Decoded Decode(const std::string &input, const std::vector<std::size_t> &plan, bool inPlace)
{
    ChunkedBodyDecoder decoder;
    Decoded result;
    std::string buffer = input;  // decoded in place, one piece after another
    std::string separate(input.size(), '\0');
    std::size_t at = 0;
    for (const std::size_t size : plan) {
        char *piece = &buffer[at];
        // The separate buffer is written from its start for each piece, so the output has to be
        // appended to the result before the next call overwrites it.
        char *output = inPlace ? piece : &separate[0];
        const auto step = decoder.Decode(piece, size, output);
        FUZZ_CHECK(step.consumed <= size);
        FUZZ_CHECK(step.produced <= step.consumed);
        FUZZ_CHECK(step.state == decoder.CurrentState());
        result.consumed += step.consumed;
        result.data.append(output, step.produced);
        // Moving on by the whole piece is right only while the decoder wants more. The break comes
        // before the last check because a stopping decoder may leave part of its piece unread.
        at += size;
        if (step.state != State::NeedMore) break;
        FUZZ_CHECK(step.consumed == size);
    }
    result.state = decoder.CurrentState();
    // A decoder that has stopped must refuse even a complete, valid body and keep its state. The -
    // 1 leaves out the terminating NUL.
    if (result.state != State::NeedMore) {
        char more[] = "5\r\nhello\r\n0\r\n\r\n";
        const auto after = decoder.Decode(more, sizeof more - 1, more);
        FUZZ_CHECK(after.consumed == 0 && after.produced == 0 && after.state == result.state);
    }
    return result;
}

void CheckRaw(const std::string &input, std::uint64_t planSeed)
{
    const Decoded whole = Decode(input, WholePlan(input), false);
    const Decoded inPlace = Decode(input, ChunkPlan(planSeed, input.size()), true);
    const Decoded separate = Decode(input, ChunkPlan(~planSeed, input.size()), false);
    for (const Decoded *other : {&inPlace, &separate}) {
        FUZZ_CHECK(other->state == whole.state);
        FUZZ_CHECK(other->consumed == whole.consumed);
        FUZZ_CHECK(other->data == whole.data);
    }
    FUZZ_CHECK(whole.data.size() <= whole.consumed);
}

// Digits come out lowest first, so each goes in at the front; the do loop makes 0 give "0". 26 in
// lower case with two leading zeros becomes "001a".
std::string Hex(std::size_t value, bool upper, std::size_t leadingZeros)
{
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), (upper ? kUpper : kLower)[value & 15]);
        value >>= 4;
    } while (value != 0);
    return std::string(leadingZeros, '0') + digits;
}

void CheckRoundTrip(FuzzedDataProvider &provider, std::uint64_t planSeed)
{
    const std::size_t chunkLimit = provider.ConsumeIntegralInRange<std::size_t>(1, 5000);
    const bool bareLineFeeds = provider.ConsumeBool();
    const bool upper = provider.ConsumeBool();
    const bool extensions = provider.ConsumeBool();
    const bool trailer = provider.ConsumeBool();
    const std::uint8_t sizeSeed = provider.ConsumeIntegral<std::uint8_t>();
    const std::string payload = provider.ConsumeRemainingBytesAsString();
    const std::string lineEnd = bareLineFeeds ? "\n" : "\r\n";

    std::string encoded;
    std::size_t at = 0;
    std::size_t round = 0;
    while (at < payload.size()) {
        // Between 1 and chunkLimit, so the loop moves on and no data chunk gets size 0, which
        // would end the body. With sizeSeed 2, round 3 and a limit of 100: 262 + 51 = 313, 313 %
        // 100 = 13, size 14.
        std::size_t size = 1 + (sizeSeed * 131u + round * 17u) % chunkLimit;
        size = std::min(size, payload.size() - at);
        encoded += Hex(size, upper, round % 3);
        if (extensions && round % 2 == 0) encoded += ";name=\"value\"";
        encoded += lineEnd;
        encoded.append(payload, at, size);
        encoded += lineEnd;
        at += size;
        ++round;
    }
    encoded += "0" + lineEnd;
    if (trailer) encoded += "Expires: never" + lineEnd + "X-Checksum: 1" + lineEnd;
    encoded += lineEnd;
    // Taken before the next response is appended, so a decoder that reads on past the blank line
    // fails the consumed check.
    const std::size_t bodyEnd = encoded.size();
    encoded += "HTTP/1.1 200 OK\r\n";  // bytes behind the body are not part of it

    for (const bool inPlace : {true, false}) {
        const Decoded decoded = Decode(encoded, ChunkPlan(inPlace ? planSeed : ~planSeed, encoded.size()), inPlace);
        FUZZ_CHECK(decoded.state == State::Done);
        FUZZ_CHECK(decoded.consumed == bodyEnd);
        FUZZ_CHECK(decoded.data == payload);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    const bool roundTrip = provider.ConsumeBool();
    const std::uint64_t planSeed = provider.ConsumeIntegral<std::uint64_t>();
    if (roundTrip)
        CheckRoundTrip(provider, planSeed);
    else
        CheckRaw(provider.ConsumeRemainingBytesAsString(), planSeed);
    return 0;
}
