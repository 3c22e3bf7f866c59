/*
 * Parses a leading integer in a type wider than int, so that the value can be held at the int
 * limits.
 */
#include "http/decimal_prefix.h"

#include <climits>

namespace {

bool IsRuntimeSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int LeadingDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsRuntimeSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past INT_MAX in magnitude is enough to know where the value saturates.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication in range however many digits
        // follow.
        if (magnitude > limit) magnitude = limit;
    }
    // The limit is 2147483648, so its negative is exactly INT_MIN and this side needs no further
    // clamp.
    if (negative) return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}
