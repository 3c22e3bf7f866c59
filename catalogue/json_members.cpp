#include "catalogue/json_members.h"

#include <charconv>
#include <cmath>

namespace json {

std::string DecimalText(double number)
{
    // Fixed notation for an integer spells out every digit (at most 309), never an exponent.
    char text[400];
    const bool integral = std::isfinite(number) && std::trunc(number) == number;
    const std::to_chars_result written = integral
                                             ? std::to_chars(text, text + sizeof text, number, std::chars_format::fixed)
                                             : std::to_chars(text, text + sizeof text, number);
    if (written.ec != std::errc()) return std::string();
    return std::string(text, written.ptr);
}

}  // namespace json
