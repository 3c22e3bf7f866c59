// Diagnostics go to the system's debug output only (standard error on POSIX); there is no log file.
#pragma once

// Formats with wsprintfW rules: on Windows into a 1024-character buffer for OutputDebugStringW;
// elsewhere through base/debug_text.h to one UTF-8 line on standard error.
void WriteDebugMessage(const wchar_t *format, ...);

// The same behind the driver's name, a colon and a blank, as nearly every message of the driver
// begins: WriteDriverMessage(L"CBonTuner::SetChannel() server answered %d\n", status) writes
// "BonDriver_Zuberan: CBonTuner::SetChannel() server answered 503".
void WriteDriverMessage(const wchar_t *format, ...);
