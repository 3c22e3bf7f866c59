// Diagnostics go to the system's debug output only (standard error on POSIX); there is no log file.
#pragma once

// Formats with wsprintfW rules: on Windows into a 1024-character buffer for OutputDebugStringW;
// elsewhere through driver/debug_text.h to one UTF-8 line on standard error.
void WriteDebugMessage(const wchar_t *format, ...);
