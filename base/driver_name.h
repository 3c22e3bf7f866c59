// The driver's own name: the tuner name hosts show, the prefix of every debug message and
// the name of the mutex that marks a running stream across processes.
#pragma once

inline constexpr const wchar_t kDriverName[] = L"BonDriver_Zuberan";
// The same in UTF-16 units, the text hosts read on every platform (wchar_t has 32 bits on Linux).
inline constexpr const char16_t kDriverNameUtf16[] = u"BonDriver_Zuberan";
