/*
 * Reads a hardware address leniently, taking unreadable digits as zero, and separately checks
 * whether the text was well formed, so a caller can use the result and still report bad input.
 */
#include "settings/hardware_address.h"

#include <cstring>

#include "base/ascii_text.h"

HardwareAddress ParseHardwareAddress(const char *text)
{
    HardwareAddress address{};
    const std::size_t length = std::strlen(text);
    auto charAt = [&](std::size_t pos) { return pos < length ? text[pos] : '\0'; };
    for (std::size_t i = 0; i < address.size(); ++i) {
        const int high = HexDigitValue(charAt(3 * i));
        const int low = HexDigitValue(charAt(3 * i + 1));
        const int first = high < 0 ? 0 : high;
        // A missing low digit leaves the high one as the whole value: "A" gives 0x0A, "A5" gives
        // 0xA5.
        address[i] = static_cast<std::uint8_t>(low < 0 ? first : first * 16 + low);
    }
    return address;
}

bool IsHardwareAddressText(const char *text)
{
    if (std::strlen(text) != 17) return false;
    for (std::size_t i = 0; i < 17; ++i) {
        const bool separator = i % 3 == 2;
        // Every third character must be a non-digit, though not necessarily a colon:
        // "00-11-22-33-44-55" passes too.
        if ((HexDigitValue(text[i]) >= 0) == separator) return false;
    }
    return true;
}
