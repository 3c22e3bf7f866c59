// Diagnostics go to the system's debug output only; there is no log file.
#pragma once

// Formats with wsprintfW rules into a 1024-character buffer and passes it to OutputDebugStringW.
void WriteDebugMessage(const wchar_t *format, ...);
