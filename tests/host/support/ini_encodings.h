// The encodings users save an INI in: Shift_JIS (the ANSI code page of a Japanese Windows),
// UTF-8 without a mark (Notepad's default) and with one, UTF-16 with its mark in either order
// (Notepad's "Unicode" and "Unicode big endian"). The same text in each, for tables of cases.
#pragma once

#include <string>

enum class IniEncoding { ShiftJis, Utf8, Utf8WithMark, Utf16LittleEndian, Utf16BigEndian };

inline constexpr IniEncoding kIniEncodings[] = {IniEncoding::ShiftJis, IniEncoding::Utf8, IniEncoding::Utf8WithMark,
                                                IniEncoding::Utf16LittleEndian, IniEncoding::Utf16BigEndian};

const char *NameOf(IniEncoding encoding);

// The INI's text, written here in UTF-8, as the bytes of a file in that encoding. Shift_JIS knows
// only ASCII and the Japanese characters the tests write; any other throws std::invalid_argument.
std::string IniFileBytes(const std::string &utf8, IniEncoding encoding);
