/*
 * Times one call of a callable, discarding its result.
 */
#pragma once

#include <chrono>

// Wall-clock seconds that `work` takes.
template <typename F> double secondsOf(F&& work)
{
    // Monotonic, so setting the system clock cannot skew the difference.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
