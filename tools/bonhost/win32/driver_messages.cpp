// Debug-output capture. Windows raises DBG_PRINTEXCEPTION_WIDE_C for OutputDebugStringW and, when
// nobody takes it, the narrow one; Wine raises only the narrow one, in the ANSI code page. Taking
// either (EXCEPTION_CONTINUE_EXECUTION) stops the other, so each message arrives once.
#include "tools/bonhost/driver_messages.h"

#include <windows.h>

#include "tools/bonhost/message_log.h"
#include "tools/bonhost/win32/win32_text.h"

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

namespace bonhost {
namespace {

MessageLog g_log;  // the handler runs on whichever thread wrote
PVOID g_handler = nullptr;

LONG CALLBACK TakeDebugPrint(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    const bool narrow = record->ExceptionCode == DBG_PRINTEXCEPTION_C;
    const bool wide = record->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_WIDE_C);
    if ((!narrow && !wide) || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const ULONG_PTR length = record->ExceptionInformation[0];
    if (narrow) {
        const char *chars = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
        size_t n = 0;
        while (n < length && chars[n])
            ++n;
        g_log.Take(AnsiToUtf8(chars, n));
    } else {
        const wchar_t *chars = reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]);
        size_t n = 0;
        while (n < length && chars[n])
            ++n;
        g_log.Take(WideToUtf8(std::wstring(chars, n)));
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DriverMessages::DriverMessages(HostOutput *echo)
{
    g_log.Begin(echo);
    g_handler = AddVectoredExceptionHandler(1, TakeDebugPrint);
}

DriverMessages::~DriverMessages()
{
    RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
    g_log.End();
}

std::vector<std::string> DriverMessages::All() const
{
    return g_log.All();
}

void DriverMessages::TakeWaiting() const {}

void DriverMessages::FollowSeams(SeamLog *seams)
{
    g_log.FollowSeams(seams);
}

}  // namespace bonhost
