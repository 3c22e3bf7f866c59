// Debug-output capture. Windows raises DBG_PRINTEXCEPTION_WIDE_C for OutputDebugStringW and, when
// nobody takes it, the narrow one; Wine raises only the narrow one, in the ANSI code page. Taking
// either (EXCEPTION_CONTINUE_EXECUTION) stops the other, so each message arrives once.
#include "tools/bonhost/win32/driver_messages.h"

#include <windows.h>

#include <deque>
#include <mutex>

#include "tools/bonhost/json_writer.h"
#include "tools/bonhost/win32/win32_text.h"

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

namespace bonhost {
namespace {

constexpr size_t kKept = 500;

std::mutex g_mutex;  // everything below; the handler runs on whichever thread wrote
std::deque<std::string> g_messages;
HostOutput *g_echo = nullptr;
SeamLog *g_seams = nullptr;
PVOID g_handler = nullptr;
ULONGLONG g_startTick = 0;

std::string TrimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

LONG CALLBACK TakeDebugPrint(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    const bool narrow = record->ExceptionCode == DBG_PRINTEXCEPTION_C;
    const bool wide = record->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_WIDE_C);
    if ((!narrow && !wide) || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const ULONG_PTR length = record->ExceptionInformation[0];
    std::string text;
    if (narrow) {
        const char *chars = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
        size_t n = 0;
        while (n < length && chars[n])
            ++n;
        text = AnsiToUtf8(chars, n);
    } else {
        const wchar_t *chars = reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]);
        size_t n = 0;
        while (n < length && chars[n])
            ++n;
        text = WideToUtf8(std::wstring(chars, n));
    }
    text = TrimLineEnd(std::move(text));

    std::lock_guard<std::mutex> guard(g_mutex);
    g_messages.push_back(text);
    if (g_messages.size() > kKept) g_messages.pop_front();
    if (g_seams) g_seams->Take(text);
    if (g_echo) {
        const double seconds = static_cast<double>(GetTickCount64() - g_startTick) / 1000;
        g_echo->Err("[driver " + FixedPoint(seconds, 3) + " s] " + text + "\n");
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DriverMessages::DriverMessages(HostOutput *echo)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_messages.clear();
    g_echo = echo;
    g_startTick = GetTickCount64();
    g_handler = AddVectoredExceptionHandler(1, TakeDebugPrint);
}

DriverMessages::~DriverMessages()
{
    RemoveVectoredExceptionHandler(g_handler);
    std::lock_guard<std::mutex> guard(g_mutex);
    g_handler = nullptr;
    g_echo = nullptr;
    g_seams = nullptr;
}

std::vector<std::string> DriverMessages::All() const
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return std::vector<std::string>(g_messages.begin(), g_messages.end());
}

void DriverMessages::FollowSeams(SeamLog *seams)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_seams = seams;
}

}  // namespace bonhost
