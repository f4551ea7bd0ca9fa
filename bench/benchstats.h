#pragma once
// Figures the benchmarks print: the median of their repeated runs, which
// one slow run on a busy machine does not move.
#include <algorithm>
#include <vector>

inline double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
