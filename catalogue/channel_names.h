// The names the host shows: tuning spaces and the channels or services inside them.
#pragma once

#include <windows.h>

// Each returns its own process-wide buffer of 128 UTF-16 characters, or null.
LPCWSTR EnumTuningSpaceName(DWORD space);
LPCWSTR EnumChannelNameOf(DWORD space, DWORD channel);
