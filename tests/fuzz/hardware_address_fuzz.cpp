// The Wake-on-LAN hardware address parse over any text: it must read the six groups exactly as
// the settings describe them, look at no byte past the end of the text nor past its 17th
// character, and never at a separator.
#include <cstring>
#include <memory>
#include <string>

#include "settings/hardware_address.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int Digit(const std::string &text, std::size_t pos)
{
    if (pos >= text.size()) return -1;
    const char c = text[pos];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HardwareAddress Expected(const std::string &text)
{
    HardwareAddress address{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int first = Digit(text, 3 * i);
        const int second = Digit(text, 3 * i + 1);
        const int high = first < 0 ? 0 : first;
        address[i] = static_cast<std::uint8_t>(second < 0 ? high : high * 16 + second);
    }
    return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    // The parse takes a terminated text: the input up to its first NUL, in a buffer of exactly
    // that size, so that ASan sees any read past the terminator.
    const std::string text(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), size));
    const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    const HardwareAddress parsed = ParseHardwareAddress(exact.get());
    FUZZ_CHECK(parsed == Expected(text));

    std::string cut = text.substr(0, 17);
    FUZZ_CHECK(ParseHardwareAddress(cut.c_str()) == parsed);
    for (std::size_t separator = 2; separator < cut.size(); separator += 3)
        cut[separator] = '-';
    FUZZ_CHECK(ParseHardwareAddress(cut.c_str()) == parsed);
    return 0;
}
