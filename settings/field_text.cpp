/*
 * Fits a string into a fixed char field, always terminated, and reports whether it fitted whole.
 */
#include "settings/field_text.h"

#include <cstring>

bool CopyToField(const std::string &value, char *field, std::size_t fieldSize)
{
    // One byte is kept for the terminator: a field of 8 holds 7 characters.
    const std::size_t length = value.size() < fieldSize ? value.size() : fieldSize - 1;
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
    return length == value.size();
}
