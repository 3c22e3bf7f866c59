// The head parser must give the same head whatever the chunks, and stop within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/chunked_decoder.h"
#include "http/head_parser.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const HeadParserOptions options = data[1] & 1 ? ResponseHeadParser::StreamOptions() : HeadParserOptions{};
    const std::string_view input(reinterpret_cast<const char *>(data + 2), size - 2);

    ResponseHeadParser whole(options);
    const auto once = whole.Feed(input);
    whole.EndOfInput();

    ResponseHeadParser pieces(options);
    std::size_t consumed = 0;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::string_view chunk = input.substr(at, piece);
        const auto progress = pieces.Feed(chunk);
        Check(progress.consumed <= chunk.size());
        consumed += progress.consumed;
        if (progress.state == ResponseHeadParser::State::NeedMore)
            Check(progress.consumed == chunk.size());
    }
    pieces.EndOfInput();

    Check(once.consumed == consumed);
    Check(whole.CurrentState() == pieces.CurrentState());
    Check(whole.Status() == pieces.Status());
    Check(whole.StatusLineWellFormed() == pieces.StatusLineWellFormed());
    Check(whole.Chunked() == pieces.Chunked());
    Check(whole.FieldLists() == pieces.FieldLists());
    Check(whole.LastValues() == pieces.LastValues());
    if (options.maxHeadBytes != 0)
        Check(whole.HeadBytes() <= options.maxHeadBytes);
    (void)CookieFromFields(whole.FieldLists());

    // The body behind a complete head through the chunked decoder, in place.
    if (whole.CurrentState() == ResponseHeadParser::State::Complete) {
        std::string body(input.substr(once.consumed));
        ChunkedBodyDecoder decoder;
        const auto step = decoder.Decode(body.data(), body.size(), body.data());
        Check(step.produced <= step.consumed && step.consumed <= body.size());
    }
    return 0;
}
