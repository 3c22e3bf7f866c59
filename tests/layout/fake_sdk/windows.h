// The few Windows types the host interface uses, for compiling it without an SDK.
#pragma once
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned long DWORD;
typedef const wchar_t *LPCWSTR;
