// Reads the decimal number at the start of a text the way the C runtime's atoi does.
#pragma once

#include <string_view>

// Leading white space skipped, an optional sign, digits up to the first non-digit; 0 without
// digits. A value beyond the int range saturates, as the Windows runtime's atoi does, instead
// of being undefined.
int LeadingDecimal(std::string_view text);
