// Copies a setting's text into its fixed-size field.
#pragma once

#include <cstddef>
#include <string>

// Copies at most fieldSize - 1 bytes and the terminator; returns false when the value was cut.
bool CopyToField(const std::string &value, char *field, std::size_t fieldSize);
