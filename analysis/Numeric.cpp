#include "analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <locale.h>
#include <utility>

namespace tk
{

std::vector<double> pickPeaks (const std::vector<float>& activation)
{
    const auto& v = activation;
    const int n = (int) v.size();
    std::vector<double> peaks;
    int lastPassed = -1000;

    for (int i = 0; i < n; ++i)
    {
        if (! (v[(size_t) i] > 0.0f))
            continue;

        bool isLargest = true;
        for (int j = std::max (0, i - 3); j <= std::min (n - 1, i + 3) && isLargest; ++j)
            isLargest = ! (v[(size_t) j] > v[(size_t) i]);
        if (! isLargest)
            continue;

        // A frame that passed counts as the previous one even when the spacing drops it,
        // so a plateau gives one peak, at its first frame.
        const bool farEnough = i - lastPassed >= 2;
        lastPassed = i;
        if (! farEnough)
            continue;

        double offset = 0.0;
        if (i > 0 && i + 1 < n)
        {
            const double a = v[(size_t) i - 1], b = v[(size_t) i], c = v[(size_t) i + 1];
            const double d = a - 2.0 * b + c;
            if (d < 0.0)
                offset = std::clamp (0.5 * (a - c) / d, -0.5, 0.5);
        }
        peaks.push_back (((double) i + offset) / activationFramesPerSecond);
    }
    return peaks;
}

double sigmoid (double x) noexcept
{
    return 1.0 / (1.0 + std::exp (-x));
}

std::vector<double> sigmoid (const std::vector<float>& logits)
{
    std::vector<double> out (logits.size());
    std::transform (logits.begin(), logits.end(), out.begin(), [] (float x) { return sigmoid ((double) x); });
    return out;
}

std::vector<double> hannWindow (int n)
{
    if (n < 2)
        return std::vector<double> ((size_t) std::max (n, 0), 1.0);

    std::vector<double> w ((size_t) n);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1));
    return w;
}

Line fitLine (const std::vector<double>& x, const std::vector<double>& y)
{
    const size_t n = std::min (x.size(), y.size());
    if (n == 0)
        return {};

    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        mx += x[i];
        my += y[i];
    }
    mx /= (double) x.size();
    my /= (double) x.size();

    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    Line line;
    line.slope = sxx > 0.0 ? sxy / sxx : 0.0;
    line.intercept = my - line.slope * mx;
    return line;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    const double r = p / 100.0 * (double) (n - 1);
    const double k = std::floor (r);
    if (k < 0.0)
        return values.front();
    const auto ki = (size_t) k;
    if (ki + 1 < n)
        return values[ki] + (r - k) * (values[ki + 1] - values[ki]);
    return values.back();
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const size_t n = values.size();
    const auto mid = values.begin() + (std::ptrdiff_t) (n / 2);
    std::nth_element (values.begin(), mid, values.end());
    if (n % 2 == 1)
        return *mid;
    const double upper = *mid;
    const double lower = *std::max_element (values.begin(), mid);
    return 0.5 * (lower + upper);
}

double robustSpread (std::vector<double> values)
{
    const double m = median (values);
    for (auto& v : values)
        v = std::abs (v - m);
    return 1.4826 * median (std::move (values));
}

double interpolateMap (double x, const std::vector<double>& keys, const std::vector<double>& values)
{
    const size_t n = std::min (keys.size(), values.size());
    if (n == 0)
        return 0.0;
    if (x <= keys.front())
        return values.front();
    if (x >= keys[n - 1])
        return values[n - 1];

    const auto k = (size_t) (std::upper_bound (keys.begin(), keys.begin() + (std::ptrdiff_t) n, x) - keys.begin());
    const double x0 = keys[k - 1], x1 = keys[k];
    const double span = x1 - x0;
    return span > 0.0 ? values[k - 1] + (x - x0) / span * (values[k] - values[k - 1]) : values[k];
}

double valueAtTime (const std::vector<double>& series, double t, double framesPerSecond)
{
    if (series.empty())
        return 0.0;
    const double r = t * framesPerSecond;
    const auto n = series.size();
    if (! (r > 0.0))
        return series.front();
    if (r >= (double) (n - 1))
        return series.back();
    const auto i = (size_t) r;
    const double a = r - (double) i;
    return series[i] + a * (series[i + 1] - series[i]);
}

std::string formatNote (const char* format, ...)
{
    char buffer[512];
    buffer[0] = 0;
    va_list args;
    va_start (args, format);
#if defined(_WIN32)
    static const _locale_t c = _create_locale (LC_NUMERIC, "C");
    const int written = _vsnprintf_s_l (buffer, sizeof (buffer), _TRUNCATE, format, c, args);
#else
    // Notes read the same whatever number format the user's locale has.
    static const locale_t c = newlocale (LC_NUMERIC_MASK, "C", (locale_t) nullptr);
    const locale_t previous = c != (locale_t) nullptr ? uselocale (c) : (locale_t) nullptr;
    const int written = std::vsnprintf (buffer, sizeof (buffer), format, args);
    if (previous != (locale_t) nullptr)
        uselocale (previous);
#endif
    va_end (args);
    return written < 0 && buffer[0] == 0 ? std::string() : std::string (buffer);
}

std::vector<bool> beatsInStretches (const std::vector<TimeStretch>& stretches, const std::vector<double>& beats)
{
    std::vector<bool> inside (beats.size(), false);
    for (const auto& s : stretches)
        for (size_t i = 0; i < beats.size(); ++i)
            if (s.start <= beats[i] && beats[i] <= s.end)
                inside[i] = true;
    return inside;
}

double wrapPhase (double x, double m) noexcept
{
    const double r = std::fmod (x, m);
    return r < 0.0 ? (r + m < m ? r + m : 0.0) : r;
}

double logitAt (const std::vector<float>& activation, double t) noexcept
{
    const auto n = activation.size();
    if (n == 0)
        return 0.0;
    const double x = t * activationFramesPerSecond;
    if (! (x > 0.0))
        return activation.front();
    if (x >= (double) (n - 1))
        return activation.back();
    const auto i = (size_t) x;
    const double a = x - (double) i;
    return (1.0 - a) * activation[i] + a * activation[i + 1];
}

Autocorrelation::Autocorrelation (std::vector<double> values) : centred (std::move (values))
{
    double mean = 0.0;
    for (double v : centred)
        mean += v;
    mean /= (double) centred.size();
    for (auto& v : centred)
    {
        v -= mean;
        energy += v * v;
    }
}

double Autocorrelation::at (size_t lag) const noexcept
{
    double sum = 0.0;
    for (size_t i = 0; i + lag < centred.size(); ++i)
        sum += centred[i] * centred[i + lag];
    return sum / energy;
}

} // namespace tk
