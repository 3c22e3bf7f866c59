// The few Windows types the host interface uses. The host-facing object is compiled for MSVC's
// ABI by clang, which has no Windows SDK on the build machines; this stands in for <windows.h>.
#pragma once

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned long DWORD;  // 32 bits, as in every Windows ABI
typedef const wchar_t *LPCWSTR;
