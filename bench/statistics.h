// Summaries of measured samples. Platform-free.
#pragma once

#include <vector>

// The p-th percentile (0..100) by nearest rank over a copy of the samples; NaN when empty.
double Percentile(std::vector<double> samples, double p);
double Median(std::vector<double> samples);
double Mean(const std::vector<double> &samples);
