// The stream request over hostile catalogue ids and service ids, and the verdict on the answer
// head. A request is either built whole, with every id byte outside A-Z a-z 0-9 - . _ ~ escaped
// so that it decodes back to the id, or not built at all; nothing is ever cut to fit. The head's
// verdict must follow the parser's reading and take exactly the head's bytes.
#include <cmath>
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "base/driver_version.h"
#include "tests/fuzz/fuzz_support.h"
#include "tuner/stream_head.h"
#include "tuner/stream_request.h"

namespace {

// Plain comparisons, so the answer doesn't depend on a locale, and a byte of 0x80 or above matches
// none of them whether char is signed or not.
bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Lower-case digits give -1 as well, so Unescape rejects "%2f" and takes only "%2F".
int UpperHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The segment back from its escaped form; every byte of the form is checked on the way.
std::string Unescape(const std::string &encoded)
{
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            FUZZ_CHECK(IsUnreserved(encoded[i]));
            decoded += encoded[i];
            continue;
        }
        // Both digits must lie inside the string: "%2" has size 2, so at i = 0 the test 2 < 2
        // fails before anything past the end is read.
        FUZZ_CHECK(i + 2 < encoded.size());
        const int high = UpperHex(encoded[i + 1]);
        const int low = UpperHex(encoded[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        const char byte = static_cast<char>(high * 16 + low);
        // An escape is only right for a byte that needs one. "%2F" gives 2 * 16 + 15 = 47, a
        // slash, and passes; "%41" gives the letter A and fails, so each id has exactly one
        // escaped form.
        FUZZ_CHECK(!IsUnreserved(byte));
        decoded += byte;
        i += 2;
    }
    return decoded;
}

// Dots are unreserved and would go through unescaped, so "." and ".." would act as steps in the
// path; they and the empty segment must yield no value. Any other segment must yield one, whatever
// its length.
void CheckSegment(const std::string &segment)
{
    const auto encoded = EncodePathSegment(segment);
    const bool unsafe = segment.empty() || segment == "." || segment == "..";
    FUZZ_CHECK(encoded.has_value() == !unsafe);
    if (encoded) FUZZ_CHECK(Unescape(*encoded) == segment);
}

// The fraction is dropped toward zero before the range is tested: -0.5 counts as 0 and 99999.9 as
// 99999, while -1 and 100000 are out.
void CheckServiceId(double serviceId)
{
    const auto text = ServiceIdText(serviceId);
    const bool inRange = std::isfinite(serviceId) && std::trunc(serviceId) >= 0 && std::trunc(serviceId) <= 99999;
    FUZZ_CHECK(text.has_value() == inRange);
    if (text) {
        FUZZ_CHECK(text->size() < kServiceIdBufferSize);
        // The cast is defined only because inRange held; a NaN or an out-of-range double must not
        // reach it.
        FUZZ_CHECK(*text == std::to_string(static_cast<unsigned>(std::trunc(serviceId))));
    }
}

bool Terminated(const char *buffer, std::size_t size)
{
    return std::memchr(buffer, '\0', size) != nullptr;
}

// Builds the expected request separately and compares. The order of the checks is part of the
// rule: a bad service id is reported before an unusable segment, and that before excess length, so
// an id of -1 with type ".." must give ServiceIdOutOfRange.
void CheckRequest(const std::string &type, const std::string &channel, std::optional<double> serviceId, int decode,
                  int priority)
{
    const std::string hostField = "tuner:40772";
    const StreamRequest request =
        BuildStreamRequest(type, channel, serviceId, {decode, priority, "X-Zuberan-Priority", hostField});
    // Comes first because the comparisons below read both buffers as C strings.
    FUZZ_CHECK(Terminated(request.path, sizeof request.path) && Terminated(request.text, sizeof request.text));
    if (serviceId && !ServiceIdText(*serviceId)) {
        FUZZ_CHECK(request.outcome == StreamRequest::Outcome::ServiceIdOutOfRange);
        FUZZ_CHECK(request.path[0] == '\0' && request.text[0] == '\0');
        return;
    }
    const auto typeSegment = EncodePathSegment(type);
    const auto channelSegment = EncodePathSegment(channel);
    if (!typeSegment || !channelSegment) {
        FUZZ_CHECK(request.outcome == StreamRequest::Outcome::UnsafeSegment);
        FUZZ_CHECK(request.path[0] == '\0' && request.text[0] == '\0');
        return;
    }
    std::string path = "/api/channels/" + *typeSegment + "/" + *channelSegment;
    if (serviceId) path += "/services/" + *ServiceIdText(*serviceId);
    path += "/stream?decode=" + std::to_string(decode);
    const std::string text = "GET " + path + " HTTP/1.0\r\nHost: " + hostField + "\r\nUser-Agent: BonDriver_Zuberan/" +
                             kDriverVersion + "\r\nX-Zuberan-Priority: " + std::to_string(priority) + "\r\n\r\n";
    // A size equal to the buffer's leaves no room for the terminator, hence >=. One text too long
    // empties both buffers.
    if (path.size() >= kStreamPathBufferSize || text.size() >= kStreamRequestBufferSize) {
        FUZZ_CHECK(request.outcome == StreamRequest::Outcome::PathTooLong);
        FUZZ_CHECK(request.path[0] == '\0' && request.text[0] == '\0');
        return;
    }
    FUZZ_CHECK(request.outcome == StreamRequest::Outcome::Ready);
    FUZZ_CHECK(path == request.path);
    FUZZ_CHECK(text == request.text);
}

// Feeds the same bytes to one parser whole and to another in chunks; where the chunks split must
// change neither the verdict nor the count of bytes taken.
void CheckAnswerHead(const std::string &bytes, std::uint64_t planSeed)
{
    ResponseHeadParser head(ResponseHeadParser::StreamOptions());
    ResponseHeadParser reference(ResponseHeadParser::StreamOptions());
    const auto whole = reference.Feed(bytes);
    std::size_t taken = 0;
    std::size_t at = 0;
    for (const std::size_t size : ChunkPlan(planSeed, bytes.size())) {
        const std::size_t part = head.Feed(bytes.data() + at, size).consumed;
        FUZZ_CHECK(part <= size);
        taken += part;
        at += size;
        if (StreamHeadVerdict(head) != HeadVerdict::Pending) break;
        // While the verdict is pending the head isn't over, so no byte of the chunk may be left
        // behind.
        FUZZ_CHECK(part == size);
    }
    // Both parsers get the end of input, so an unfinished head is compared as truncated, not as
    // still waiting.
    if (StreamHeadVerdict(head) == HeadVerdict::Pending) {
        head.EndOfInput();
        reference.EndOfInput();
    }
    FUZZ_CHECK(taken == whole.consumed);
    using Verdict = HeadVerdict;
    switch (reference.CurrentState()) {
    case ResponseHeadParser::State::Complete: {
        const bool ok = reference.Status() >= 200 && reference.Status() <= 299;
        FUZZ_CHECK(reference.StatusLineWellFormed());
        FUZZ_CHECK(StreamHeadVerdict(head) == (ok ? Verdict::Accepted : Verdict::Refused));
        FUZZ_CHECK(head.Chunked() == reference.Chunked());
        break;
    }
    case ResponseHeadParser::State::Truncated:
        FUZZ_CHECK(StreamHeadVerdict(head) == Verdict::Closed);
        break;
    case ResponseHeadParser::State::Malformed:
        FUZZ_CHECK(StreamHeadVerdict(head) == Verdict::Malformed);
        break;
    // Unreachable when the parsers agree: either the head was decided or the input was ended
    // above.
    case ResponseHeadParser::State::NeedMore:
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(head.Status() == reference.Status());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    if (provider.ConsumeBool()) {
        // The seed is drawn first, since the answer's bytes use up the rest of the input.
        const std::uint64_t planSeed = provider.ConsumeIntegral<std::uint64_t>();
        CheckAnswerHead(provider.ConsumeRemainingBytesAsString(), planSeed);
        return 0;
    }
    const bool serviceMode = provider.ConsumeBool();
    // Ids from the catalogue, plus service ids around the edges of the range and arbitrary doubles.
    double serviceId = provider.ConsumeFloatingPoint<double>();
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        // Whole numbers from just below 0 to just above 99999, plus a fraction between 0 and 1, so
        // both edges and the truncation are met often.
        serviceId = provider.ConsumeIntegralInRange<int>(-3, 100003) + provider.ConsumeProbability<double>();
        break;
    case 1:
        serviceId = std::nan("");
        break;
    case 2:
        serviceId = -0.5;
        break;
    default:
        break;
    }
    const int decode = provider.ConsumeIntegral<int>();
    const int priority = provider.ConsumeIntegral<int>();
    // Escaping can triple the length, so 160 bytes may become 480.
    const std::string type = provider.ConsumeRandomLengthString(160);
    const std::string channel = provider.ConsumeRandomLengthString(160);
    CheckSegment(type);
    CheckSegment(channel);
    CheckServiceId(serviceId);
    CheckRequest(type, channel, serviceMode ? std::optional<double>(serviceId) : std::nullopt, decode, priority);
    return 0;
}
