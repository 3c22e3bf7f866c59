// Progress line text and the sliding-window rate.
#include "tools/bonhost/progress_line.h"

#include "tools/bonhost/json_writer.h"

namespace bonhost {

std::string FormatByteCount(uint64_t bytes)
{
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static const char *const kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    // Three significant digits, or two decimals for MB and above: enough to see it move.
    const int decimals = unit == 0 ? (value < 10 ? 2 : value < 100 ? 1 : 0) : 2;
    return FixedPoint(value, decimals) + " " + kUnits[unit];
}

std::string FormatBitRate(double bitsPerSecond)
{
    return FixedPoint(bitsPerSecond / 1e6, 2) + " Mbit/s";
}

std::string FormatProgressLine(const ProgressFigures &f)
{
    std::string line = FixedPoint(static_cast<double>(f.elapsedMs) / 1000, 1) + " s  ";
    line += FormatByteCount(f.bytes) + "  ";
    line += FormatBitRate(f.bitsPerSecond) + "  ";
    line += "signal " + FixedPoint(f.signalLevel, 2) + "  ";
    line += "sync losses " + std::to_string(f.syncLosses) + "  ";
    line += "CC errors " + std::to_string(f.continuityErrors);
    if (f.idleMs >= 2000) line += "  no data for " + std::to_string(f.idleMs / 1000) + " s";
    return line;
}

void RateMeter::Add(uint64_t tickMs, uint64_t totalBytes)
{
    m_samples.emplace_back(tickMs, totalBytes);
    // Keep one sample at or beyond the window's start, so the window is always covered.
    while (m_samples.size() > 2 && tickMs - m_samples[1].first >= m_windowMs)
        m_samples.pop_front();
}

double RateMeter::BitsPerSecond() const
{
    if (m_samples.size() < 2) return 0;
    const auto &first = m_samples.front();
    const auto &last = m_samples.back();
    if (last.first <= first.first) return 0;
    return static_cast<double>(last.second - first.second) * 8000.0 / static_cast<double>(last.first - first.first);
}

}  // namespace bonhost
