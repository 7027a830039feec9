#pragma once

#include <vector>

namespace tk
{

/** Modified Bessel function of the first kind, order 0 (for the Kaiser window). */
double besselI0 (double x);

/** Windowed-sinc conversion of mono samples from one rate to another. */
std::vector<float> resample (const float* samples, int n, double fromRate, double toRate);

} // namespace tk
