// Paths between the driver's wide text and the bytes POSIX names files with. A name is UTF-8 as
// far as it is well formed; any other byte b stands as the lone surrogate U+DC00 + b, so that every
// name read from the system names the same file when it is handed back.
#pragma once

#include <string>

std::wstring PathFromNative(const std::string &bytes);
std::string NativePathOf(const std::wstring &path);
