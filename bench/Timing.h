#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Wall-clock seconds that `work` takes.
template <typename F> double secondsOf(F&& work)
{
    // Monotonic, so setting the system clock cannot skew the difference.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle one of `values` (the upper of the two middle ones of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
