// The live line bonhost keeps on the terminal while it records, and the rate figure in it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace bonhost {

struct ProgressFigures {
    uint64_t elapsedMs = 0;
    uint64_t bytes = 0;
    double bitsPerSecond = 0;  // over the last second or so
    float signalLevel = 0;     // the driver's GetSignalLevel
    uint64_t syncLosses = 0;
    uint64_t continuityErrors = 0;
    uint64_t idleMs = 0;  // since the last byte arrived (or since the start)
};

// One line, no line feed: "12.3 s  45.67 MB  30.08 Mbit/s  signal 28.72  sync losses 0  CC errors 0",
// with "  no data for 4 s" once nothing has arrived for two seconds.
std::string FormatProgressLine(const ProgressFigures &figures);

// "512 B", "12.3 kB", "45.67 MB", "1.23 GB" (powers of 1000, as in Mbit/s).
std::string FormatByteCount(uint64_t bytes);
// "30.08 Mbit/s" (10^6 bits per second).
std::string FormatBitRate(double bitsPerSecond);

// Bit rate over a sliding window of samples (tick in ms, total bytes so far).
class RateMeter {
public:
    explicit RateMeter(uint64_t windowMs = 1000) : m_windowMs(windowMs) {}
    void Add(uint64_t tickMs, uint64_t totalBytes);
    // Bits per second between the oldest sample inside the window and the newest; 0 until two
    // samples lie apart.
    double BitsPerSecond() const;

private:
    uint64_t m_windowMs;
    std::deque<std::pair<uint64_t, uint64_t>> m_samples;
};

}  // namespace bonhost
