// The host's extended tuner interface: names, tuning spaces and channel selection by space.
#pragma once

#include "IBonDriver.h"

class IBonDriver2 : public IBonDriver {
public:
    // No using-declaration for the one-byte SetChannel here: MSVC would group the two overloads
    // and move this class's SetChannel ahead of GetTunerName. Hosts call it through IBonDriver.

    virtual LPCWSTR GetTunerName() = 0;

    virtual BOOL IsTunerOpening() = 0;

    virtual LPCWSTR EnumTuningSpace(DWORD dwSpace) = 0;
    virtual LPCWSTR EnumChannelName(DWORD dwSpace, DWORD dwChannel) = 0;

    virtual BOOL SetChannel(DWORD dwSpace, DWORD dwChannel) = 0;

    virtual DWORD GetCurSpace() = 0;
    virtual DWORD GetCurChannel() = 0;
};

// The one export of a driver module, found by a host with GetProcAddress("CreateBonDriver").
// The object it returns also implements IBonDriver2 (single inheritance, same address).
typedef IBonDriver *(*CreateBonDriverProc)();
