/*
 * Brings each number of seconds into its range and flags a replaced value, so the caller can tell
 * it from one taken as written.
 */
#include "settings/resume_settings.h"

SettingInRange StallTimeoutInRange(int seconds)
{
    if (seconds < 0) return {kDefaultStallTimeoutSeconds, true};
    // Must come before the minimum test, which would raise 0 to 2.
    if (seconds == 0) return {0, false};
    if (seconds < kMinStallTimeoutSeconds) return {kMinStallTimeoutSeconds, true};
    if (seconds > kMaxStallTimeoutSeconds) return {kMaxStallTimeoutSeconds, true};
    return {seconds, false};
}

SettingInRange ReconnectLimitInRange(int seconds)
{
    if (seconds < 0) return {kDefaultReconnectLimitSeconds, true};
    if (seconds > kMaxReconnectLimitSeconds) return {kMaxReconnectLimitSeconds, true};
    return {seconds, false};
}
