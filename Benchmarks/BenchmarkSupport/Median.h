#pragma once
// The median of timed samples (the upper middle one of an even count; 0 for
// none): what the benchmarks that time frames one by one report.

#include <algorithm>
#include <vector>

inline double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}
