/*
 * Reduces samples to single figures; empty input gives NaN, which FormatNumber prints as n/a.
 */
#include "bench/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(samples.begin(), samples.end());
    // Nearest rank: the smallest sample with at least p% of the samples at or below it.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    // Ranks count from 1: p90 of 5 samples is ceil(4.5) = 5, so index 4. A p of 0 takes the
    // smallest.
    const size_t index = rank < 1 ? 0 : std::min(samples.size() - 1, static_cast<size_t>(rank) - 1);
    return samples[index];
}

double Median(std::vector<double> samples)
{
    // With an even count this is the lower of the two middle samples.
    return Percentile(std::move(samples), 50);
}

double Mean(const std::vector<double> &samples)
{
    if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
    return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}
