// Instantiates the host interfaces so that the compiler lays out their tables.
#include "include/IBonDriver2.h"

// Every operation needs a body, since a class with a pure virtual left cannot be instantiated. The
// return values carry no meaning.
struct LayoutProbe : IBonDriver2 {
    BOOL OpenTuner() override { return 0; }
    void CloseTuner() override {}
    BOOL SetChannel(BYTE) override { return 0; }
    float GetSignalLevel() override { return 0; }
    DWORD WaitTsStream(DWORD) override { return 0; }
    DWORD GetReadyCount() override { return 0; }
    BOOL GetTsStream(BYTE *, DWORD *, DWORD *) override { return 0; }
    BOOL GetTsStream(BYTE **, DWORD *, DWORD *) override { return 0; }
    void PurgeTsStream() override {}
    void Release() override {}
    LPCWSTR GetTunerName() override { return nullptr; }
    BOOL IsTunerOpening() override { return 0; }
    LPCWSTR EnumTuningSpace(DWORD) override { return nullptr; }
    LPCWSTR EnumChannelName(DWORD, DWORD) override { return nullptr; }
    BOOL SetChannel(DWORD, DWORD) override { return 0; }
    DWORD GetCurSpace() override { return 0; }
    DWORD GetCurChannel() override { return 0; }
    virtual ~LayoutProbe() {}
};

// With all its virtual functions defined inside the class, the table is emitted only where
// something needs it; constructing this object does. Without it the compiled file could hold no
// table to look at.
LayoutProbe probe;
