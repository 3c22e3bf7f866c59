/*
 * Collects the process's debug prints through a vectored exception handler that is installed while
 * a capture lives. The handler runs on the thread that prints and appends to g_messages under
 * g_lock; the queries read the same list under that lock. List and handler are file-wide, so only
 * one capture may live at a time.
 */
#include "tests/host/support/debug_output_capture.h"

#include <windows.h>

#include <mutex>

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

namespace {

std::mutex g_lock;
std::vector<std::string> g_messages;

// Wine raises only the narrow exception for OutputDebugStringW (text in the ANSI code page);
// Windows raises the wide one first. Both end up here as ASCII.
LONG CALLBACK CaptureDebugPrint(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    std::string text;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        const char *chars = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
        const ULONG_PTR length = record->ExceptionInformation[0];
        // The length may count the terminator: 4 over "abc" and its null stores 3 characters.
        text.assign(chars, length > 0 && chars[length - 1] == '\0' ? length - 1 : length);
    } else if (record->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        const wchar_t *chars = reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]);
        for (ULONG_PTR i = 0; i < record->ExceptionInformation[0] && chars[i]; ++i) {
            text.push_back(chars[i] < 0x80 ? static_cast<char>(chars[i]) : '?');
        }
    } else {
        // Exceptions that are not debug prints must go on to their own handlers, or ordinary
        // throws would be lost here.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.push_back(text);
    // The printing thread resumes after its raise. On Windows this also keeps OutputDebugStringW
    // from falling back to the narrow exception, which would record the message twice.
    return EXCEPTION_CONTINUE_EXECUTION;
}

PVOID g_handler = nullptr;

}  // namespace

DebugOutputCapture::DebugOutputCapture()
{
    Clear();
    // The 1 puts this handler ahead of the vectored handlers already registered.
    g_handler = AddVectoredExceptionHandler(1, CaptureDebugPrint);
}

DebugOutputCapture::~DebugOutputCapture()
{
    RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
}

std::vector<std::string> DebugOutputCapture::Messages() const
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_messages;
}

bool DebugOutputCapture::Contains(const std::string &text) const
{
    return Count(text) > 0;
}

std::size_t DebugOutputCapture::Count(const std::string &text) const
{
    // std::mutex is not recursive, so Contains and WaitFor call this without holding g_lock.
    std::lock_guard<std::mutex> guard(g_lock);
    std::size_t count = 0;
    for (const std::string &message : g_messages) {
        if (message.find(text) != std::string::npos) ++count;
    }
    return count;
}

bool DebugOutputCapture::WaitFor(const std::string &text, unsigned timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // Looking before checking the deadline means a timeout of 0 still searches once.
        if (Contains(text)) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

void DebugOutputCapture::Clear()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.clear();
}
