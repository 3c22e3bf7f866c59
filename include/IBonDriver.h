// The host's base tuner interface. Hosts call these operations by their slot in the
// operation table, so the declaration order below is the binary interface.
#pragma once

// The interface's types, as the hosts' platforms define them: on Windows the SDK's own (the same
// typedefs again, which C++ allows, so that this header needs no system header and a file that
// includes both sees one type); on Linux a 32-bit DWORD whatever the width of long, and texts of
// 2-byte UTF-16 units, not the 4-byte wchar_t.
typedef int BOOL;
typedef unsigned char BYTE;
#if defined(_WIN32)
typedef unsigned long DWORD;
typedef wchar_t WCHAR;
#else
typedef unsigned int DWORD;
typedef char16_t WCHAR;
#endif
typedef const WCHAR *LPCWSTR;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

class IBonDriver {
public:
    virtual BOOL OpenTuner() = 0;
    virtual void CloseTuner() = 0;

    virtual BOOL SetChannel(BYTE bCh) = 0;
    virtual float GetSignalLevel() = 0;

    virtual DWORD WaitTsStream(DWORD dwTimeOut = 0) = 0;
    virtual DWORD GetReadyCount() = 0;

    // The two forms' slots follow the hosts' compilers. Windows hosts (MSVC) have the in-place
    // form in slot 6 and the copying form in slot 7: MSVC lays out the overloads of one function
    // in the reverse of their declaration order, so it gets them declared copying first, GCC and
    // Clang on MinGW in declaration order, so in-place first. Linux hosts (GCC) declare the
    // copying form first and have it in slot 6.
#if defined(_MSC_VER) || !defined(_WIN32)
    virtual BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
    virtual BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
#else
    virtual BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
    virtual BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
#endif

    virtual void PurgeTsStream() = 0;

    virtual void Release() = 0;
};
