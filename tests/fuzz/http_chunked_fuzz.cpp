// The chunked decoder must decode the same whatever the pieces, in place or not.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/chunked_decoder.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = data[0] % 32 + 1;
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);

    ChunkedBodyDecoder whole;
    std::string output(input.size(), '\0');
    const auto once = whole.Decode(input.data(), input.size(), output.data());
    Check(once.produced <= once.consumed && once.consumed <= input.size());
    output.resize(once.produced);

    ChunkedBodyDecoder pieces;
    std::string joined;
    std::size_t consumed = 0;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        std::string block = input.substr(at, piece);
        const auto step = pieces.Decode(block.data(), block.size(), block.data());
        Check(step.produced <= step.consumed && step.consumed <= block.size());
        joined.append(block.data(), step.produced);
        consumed += step.consumed;
    }
    Check(whole.CurrentState() == pieces.CurrentState());
    Check(output == joined);
    Check(once.consumed == consumed);
    return 0;
}
