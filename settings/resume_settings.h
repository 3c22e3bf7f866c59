// The two keys of a stream that survives the network, brought into their ranges: STALL_TIMEOUT
// (seconds without a byte before a stream counts as lost; 0 off) and RECONNECT_LIMIT (seconds a
// lost stream is asked for again; 0 never).
#pragma once

constexpr int kDefaultStallTimeoutSeconds = 5;
constexpr int kMinStallTimeoutSeconds = 2;  // a busy machine or network may pause a stream for a second
constexpr int kMaxStallTimeoutSeconds = 3600;
constexpr int kDefaultReconnectLimitSeconds = 180;
constexpr int kMaxReconnectLimitSeconds = 86400;

struct SettingInRange {
    int value;
    bool adjusted;  // the value written was out of range: `value` is what is used instead
};

// 0 turns detection off; 1 is raised to the minimum; a negative value takes the default.
SettingInRange StallTimeoutInRange(int seconds);
// 0 turns resume off; a negative value takes the default.
SettingInRange ReconnectLimitInRange(int seconds);
