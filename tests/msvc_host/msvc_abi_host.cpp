// A host as the common Windows TV viewers and recorders are: compiled for MSVC's ABI (clang for the
// MSVC target here, linked by lld-link against msvcrt.dll and kernel32.dll, no other runtime), it
// declares the driver interface as their headers do, loads the driver with LoadLibraryW, finds
// IBonDriver2 with dynamic_cast, and drives every slot through MSVC-compiled virtual calls.
//
//     msvc_abi_host.exe DRIVER_DLL
//
// The driver's INI beside the DLL names a running tuner-server emulator. Prints one line per check
// and exits with the number of failed checks (or 100 when it could not get that far).

// ---- The host's own declarations: no SDK, no C++ runtime headers. ----
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned long DWORD;
typedef const wchar_t *LPCWSTR;
typedef void *HMODULE;

extern "C" {
__declspec(dllimport) HMODULE __stdcall LoadLibraryW(const wchar_t *name);
__declspec(dllimport) void *__stdcall GetProcAddress(HMODULE module, const char *name);
__declspec(dllimport) int __stdcall FreeLibrary(HMODULE module);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void __stdcall Sleep(DWORD ms);
__declspec(dllimport) DWORD __stdcall GetTickCount(void);

__declspec(dllimport) int printf(const char *format, ...);
__declspec(dllimport) int wcscmp(const wchar_t *a, const wchar_t *b);
__declspec(dllimport) int strncmp(const char *a, const char *b, unsigned long long n);
struct StartupInfo {
    int newMode;
};
__declspec(dllimport) int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int expand, StartupInfo *info);

// The runtime marks a module that uses floating point by this symbol; no CRT start-up runs here.
int _fltused = 0;
}

// MSVC's type_info as its runtime exports it; typeid needs the declaration.
class type_info {
public:
    virtual ~type_info();
    const char *name() const;

private:
    void *m_data;
    char m_decoratedName[1];
};
namespace std {
using ::type_info;
}
// The type records the compiler emits point at type_info's table, which a CRT library would
// bring; the link maps that name to this stand-in (see CMakeLists.txt).
extern "C" void *const HostTypeInfoVftable[1] = {nullptr};

// The interface as hosts declare it: the copying GetTsStream first, so that MSVC's reversed
// overload order puts the pointer form in slot 6, as in every Windows host.
class IBonDriver {
public:
    virtual BOOL OpenTuner(void) = 0;
    virtual void CloseTuner(void) = 0;
    virtual BOOL SetChannel(BYTE bCh) = 0;
    virtual float GetSignalLevel(void) = 0;
    virtual DWORD WaitTsStream(DWORD dwTimeOut = 0) = 0;
    virtual DWORD GetReadyCount(void) = 0;
    virtual BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
    virtual BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
    virtual void PurgeTsStream(void) = 0;
    virtual void Release(void) = 0;
};

class IBonDriver2 : public IBonDriver {
public:
    virtual LPCWSTR GetTunerName(void) = 0;
    virtual BOOL IsTunerOpening(void) = 0;
    virtual LPCWSTR EnumTuningSpace(DWORD dwSpace) = 0;
    virtual LPCWSTR EnumChannelName(DWORD dwSpace, DWORD dwChannel) = 0;
    virtual BOOL SetChannel(DWORD dwSpace, DWORD dwChannel) = 0;
    virtual DWORD GetCurSpace(void) = 0;
    virtual DWORD GetCurChannel(void) = 0;
};

// What some hosts probe for; the driver does not implement it.
class IBonDriver3 : public IBonDriver2 {
public:
    virtual DWORD GetTotalDeviceNum(void) = 0;
    virtual DWORD GetActiveDeviceNum(void) = 0;
    virtual BOOL SetLnbPower(BOOL bEnable) = 0;
};

typedef IBonDriver *(*CreateBonDriverProc)();

// The compiler-independent entry point: the operations as C function pointers.
struct BonStruct {
    void *pCtx;
    const void *pEnd;
    BOOL (*OpenTuner)(void *);
    void (*CloseTuner)(void *);
    BOOL (*SetChannel)(void *, BYTE);
    float (*GetSignalLevel)(void *);
    DWORD (*WaitTsStream)(void *, DWORD);
    DWORD (*GetReadyCount)(void *);
    BOOL (*GetTsStreamCopy)(void *, BYTE *, DWORD *, DWORD *);
    BOOL (*GetTsStream)(void *, BYTE **, DWORD *, DWORD *);
    void (*PurgeTsStream)(void *);
    void (*Release)(void *);
    LPCWSTR (*GetTunerName)(void *);
    BOOL (*IsTunerOpening)(void *);
    LPCWSTR (*EnumTuningSpace)(void *, DWORD);
    LPCWSTR (*EnumChannelName)(void *, DWORD, DWORD);
    BOOL (*SetChannel2)(void *, DWORD, DWORD);
    DWORD (*GetCurSpace)(void *);
    DWORD (*GetCurChannel)(void *);
};
typedef const BonStruct *(*CreateBonStructProc)();

// ---- The checks. ----
namespace {

int g_failures = 0;

void Check(bool ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++g_failures;
}

constexpr DWORD kWaitAbandoned = 128;  // no stream is running
constexpr BYTE kSyncByte = 0x47;

// Pulls as hosts do (wait, then take until none remain) for about `ms` milliseconds; the number of
// bytes taken, and whether the first non-empty block began with a sync byte.
struct Pulled {
    unsigned long long bytes = 0;
    bool firstBlockOnSync = false;
};

Pulled PullInPlace(IBonDriver *driver, DWORD ms)
{
    Pulled pulled;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (driver->WaitTsStream(100) != 0) continue;
        for (;;) {
            BYTE *data = nullptr;
            DWORD size = 0, remain = 0;
            if (!driver->GetTsStream(&data, &size, &remain)) break;
            if (size != 0 && data != nullptr) {
                if (pulled.bytes == 0) pulled.firstBlockOnSync = data[0] == kSyncByte;
                pulled.bytes += size;
            }
            if (remain == 0) break;
        }
    }
    return pulled;
}

BYTE g_copy[48128];

Pulled PullCopies(IBonDriver *driver, DWORD ms)
{
    Pulled pulled;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (driver->WaitTsStream(100) != 0) continue;
        for (;;) {
            DWORD size = 0, remain = 0;
            g_copy[0] = 0;
            if (!driver->GetTsStream(g_copy, &size, &remain)) break;
            if (size != 0) {
                if (pulled.bytes == 0) pulled.firstBlockOnSync = g_copy[0] == kSyncByte;
                pulled.bytes += size;
            }
            if (remain == 0) break;
        }
    }
    return pulled;
}

void CheckCasts(IBonDriver *driver, IBonDriver2 *&driver2)
{
    try {
        driver2 = dynamic_cast<IBonDriver2 *>(driver);
        Check(driver2 != nullptr, "dynamic_cast<IBonDriver2 *> finds the interface");
        Check(static_cast<void *>(driver2) == static_cast<void *>(driver), "... at the same address");
        Check(dynamic_cast<void *>(driver2) == static_cast<void *>(driver),
              "dynamic_cast<void *> back gives the object's address");
        Check(dynamic_cast<IBonDriver3 *>(driver) == nullptr, "dynamic_cast<IBonDriver3 *> gives null");
        const char *name = typeid(*driver).name();
        printf("     typeid(*driver).name() = \"%s\"\n", name ? name : "(null)");
        Check(name != nullptr && strncmp(name, "class ", 6) == 0 && name[6] != '\0',
              "typeid(*driver).name() names a class");
    } catch (...) {
        Check(false, "the casts threw (no MSVC type information before the operation table)");
        driver2 = nullptr;
    }
}

void CheckNames(IBonDriver2 *driver)
{
    const LPCWSTR tuner = driver->GetTunerName();
    Check(tuner != nullptr && wcscmp(tuner, L"BonDriver_Zuberan") == 0, "GetTunerName");
    const LPCWSTR space = driver->EnumTuningSpace(0);
    Check(space != nullptr && space[0] != L'\0', "EnumTuningSpace(0) names the first space");
    Check(driver->EnumChannelName(0, 0) != nullptr, "EnumChannelName(0, 0) names a channel");
    if (space) printf("     space 0: %ls\n", space);
}

void CheckStreaming(IBonDriver2 *driver)
{
    Check(driver->OpenTuner() != 0, "OpenTuner");
    Check(driver->SetChannel(0, 0) != 0, "SetChannel(0, 0)");
    Check(driver->GetCurSpace() == 0 && driver->GetCurChannel() == 0, "GetCurSpace and GetCurChannel");
    Check(driver->IsTunerOpening() != 0, "IsTunerOpening while streaming");
    const Pulled inPlace = PullInPlace(driver, 1500);
    printf("     pointer form: %llu bytes\n", inPlace.bytes);
    Check(inPlace.bytes >= 188 * 100 && inPlace.firstBlockOnSync,
          "GetTsStream (pointer form) delivers a stream that starts on a sync byte");
    Check(driver->GetSignalLevel() > 0.0f, "GetSignalLevel above 0 while streaming");

    // The one-byte SetChannel of IBonDriver numbers the channels of space 0 from 13.
    IBonDriver *base = driver;
    Check(base->SetChannel(static_cast<BYTE>(13)) != 0, "SetChannel(13)");
    const Pulled copied = PullCopies(driver, 1500);
    printf("     copying form: %llu bytes\n", copied.bytes);
    Check(copied.bytes >= 188 * 100 && copied.firstBlockOnSync,
          "GetTsStream (copying form) delivers a stream that starts on a sync byte");

    driver->CloseTuner();
    Check(driver->GetCurChannel() == 0xFFFFFFFF, "GetCurChannel after CloseTuner is 0xFFFFFFFF");
    Check(driver->WaitTsStream(100) == kWaitAbandoned, "WaitTsStream after CloseTuner is 128");
}

// The structure's operations reach the same object, with MSVC's C calling convention.
void CheckBonStruct(HMODULE module, IBonDriver2 *driver)
{
    const auto create = reinterpret_cast<CreateBonStructProc>(GetProcAddress(module, "CreateBonStruct"));
    const BonStruct *exported = create ? create() : nullptr;
    Check(exported != nullptr, "CreateBonStruct returns a structure");
    if (!exported) return;
    Check(static_cast<const char *>(exported->pEnd) - reinterpret_cast<const char *>(exported) >=
              static_cast<long long>(sizeof(BonStruct)),
          "... that holds all seventeen operations");
    const BonStruct ops = *exported;
    const LPCWSTR name = ops.GetTunerName(ops.pCtx);
    Check(name != nullptr && wcscmp(name, L"BonDriver_Zuberan") == 0, "its GetTunerName");
    Check(ops.SetChannel2(ops.pCtx, 0, 1) != 0 && driver->GetCurChannel() == 1,
          "its SetChannel selects on the object CreateBonDriver returned");
    DWORD size = 0, remain = 0;
    BYTE *data = nullptr;
    bool got = false;
    const DWORD start = GetTickCount();
    while (!got && GetTickCount() - start < 5000) {
        if (ops.WaitTsStream(ops.pCtx, 100) != 0) continue;
        got = ops.GetTsStream(ops.pCtx, &data, &size, &remain) != 0 && size != 0 && data[0] == kSyncByte;
    }
    Check(got, "its GetTsStream delivers the stream");
    ops.CloseTuner(ops.pCtx);
    Check(driver->GetCurChannel() == 0xFFFFFFFF, "its CloseTuner closes the object's stream");
}

int Run(const wchar_t *dllPath)
{
    const HMODULE module = LoadLibraryW(dllPath);
    if (!module) {
        printf("FAIL LoadLibraryW(%ls)\n", dllPath);
        return 100;
    }
    const auto create = reinterpret_cast<CreateBonDriverProc>(GetProcAddress(module, "CreateBonDriver"));
    IBonDriver *driver = create ? create() : nullptr;
    Check(driver != nullptr, "CreateBonDriver returns an object");
    if (!driver) return 100;

    IBonDriver2 *driver2 = nullptr;
    CheckCasts(driver, driver2);
    if (driver2) {
        CheckNames(driver2);
        CheckStreaming(driver2);
        CheckBonStruct(module, driver2);
    }
    driver->Release();
    FreeLibrary(module);
    return g_failures;
}

}  // namespace

extern "C" void HostMain()
{
    int argc = 0;
    wchar_t **argv = nullptr;
    wchar_t **env = nullptr;
    StartupInfo info{0};
    if (__wgetmainargs(&argc, &argv, &env, 0, &info) != 0 || argc != 2) {
        printf("usage: msvc_abi_host DRIVER_DLL\n");
        ExitProcess(100);
    }
    ExitProcess(static_cast<unsigned>(Run(argv[1])));
}
