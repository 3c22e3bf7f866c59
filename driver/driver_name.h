// The driver's own name: the tuner name hosts show, the prefix of every debug message and
// the name of the mutex that marks a running stream across processes.
#pragma once

#define ZUBERAN_DRIVER_NAME L"BonDriver_Zuberan"

inline constexpr const wchar_t kDriverName[] = ZUBERAN_DRIVER_NAME;
