/*
 * Small numeric helpers for the analysis: peak picking, windows, line fits, robust statistics,
 * interpolation, autocorrelation and the text of notes. They keep no shared state, and
 * Autocorrelation alone holds data between calls. Most of them answer empty input with a neutral
 * value such as 0 or an empty list, and the lookups by time hold the first or last value outside
 * their range. formatNote reads its arguments itself and hands each conversion to formatFloat or
 * formatOne.
 */
#include "analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace tk
{

// Gives peak times in seconds. A peak is a frame above 0 with no larger frame within 3 frames on
// either side, refined between frames by a parabola.
std::vector<double> pickPeaks (const std::vector<float>& activation)
{
    const auto& v = activation;
    const int n = (int) v.size();
    std::vector<double> peaks;
    // Far enough below zero that the spacing test can never drop a peak on the first frames.
    int lastPassed = -1000;

    for (int i = 0; i < n; ++i)
    {
        // Written as a negation so that NaN is skipped too.
        if (! (v[(size_t) i] > 0.0f))
            continue;

        // Equal neighbours do not disqualify a frame, so every frame of a plateau passes here and
        // the spacing test below has to thin them out.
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

        // The top of the parabola through the frame and its two neighbours. Values 1, 3, 2 give d
        // = -3 and an offset of 0.17, so frame 10 becomes 10.17. On the first and last frame, or
        // where the three values are level, the peak stays on its frame.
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

// Logit 0 gives 0.5, so the test for values above 0 in pickPeaks asks for a probability over one
// half. For a very low logit exp overflows to infinity and the result is 0.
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
    // One point would divide by n - 1 = 0, so it gets weight 1; zero or a negative n gives an
    // empty window.
    if (n < 2)
        return std::vector<double> ((size_t) std::max (n, 0), 1.0);

    std::vector<double> w ((size_t) n);
    // Dividing by n - 1 makes the window symmetric with zeros at both ends: five points give 0,
    // 0.5, 1, 0.5, 0.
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
    // When all x are equal no slope can be told, and the line is flat. For x = 0, 1, 2 and y = 1,
    // 3, 5, sxy is 4 and sxx is 2, so the slope is 2 and the intercept 1.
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
    // A partial sort is enough: it puts the upper middle value in place with nothing larger before
    // it. For an even count the lower middle value is then the largest of the front part, so 4, 1,
    // 3, 2 gives 3 and 2, hence 2.5.
    std::nth_element (values.begin(), mid, values.end());
    if (n % 2 == 1)
        return *mid;
    const double upper = *mid;
    const double lower = *std::max_element (values.begin(), mid);
    return 0.5 * (lower + upper);
}

// The median distance from the median, scaled to match the standard deviation of normally
// distributed data. Outliers hardly count: 1, 2, 3, 4, 100 has distances 2, 1, 0, 1, 97 with
// median 1, so the spread is 1.4826.
double robustSpread (std::vector<double> values)
{
    const double m = median (values);
    for (auto& v : values)
        v = std::abs (v - m);
    return 1.4826 * median (std::move (values));
}

// Piecewise linear lookup; the keys must be ascending. Keys 0, 10 with values 0, 5 map 4 to 2.
double interpolateMap (double x, const std::vector<double>& keys, const std::vector<double>& values)
{
    const size_t n = std::min (keys.size(), values.size());
    if (n == 0)
        return 0.0;
    if (x <= keys.front())
        return values.front();
    if (x >= keys[n - 1])
        return values[n - 1];

    // The two returns above keep k between 1 and n - 1, so both neighbours exist. Among equal keys
    // the last one's value is the starting point.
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
    // NaN also fails this comparison and gets the first value, which keeps it away from the index
    // cast below.
    if (! (r > 0.0))
        return series.front();
    if (r >= (double) (n - 1))
        return series.back();
    // r lies below the last index here, so i + 1 is valid.
    const auto i = (size_t) r;
    const double a = r - (double) i;
    return series[i] + a * (series[i + 1] - series[i]);
}

namespace
{
    // A floating-point conversion of printf (f, e, g and their capitals) through std::to_chars:
    // exact, rounding half to even, whatever the locale or the C library (msvcrt rounds halves
    // away from zero).
    std::string formatFloat (double value, char conversion, int precision, const std::string& flags, int width)
    {
        const char lower = (char) std::tolower ((unsigned char) conversion);
        const auto style = lower == 'f' ? std::chars_format::fixed
                         : lower == 'e' ? std::chars_format::scientific : std::chars_format::general;
        char digits[400];
        // A negative precision means that none was given, and 6 is printf's default.
        const auto done = std::to_chars (digits, digits + sizeof (digits), value, style, precision < 0 ? 6 : precision);
        std::string text = done.ec == std::errc() ? std::string (digits, done.ptr) : std::string ("nan");
        if (std::isupper ((unsigned char) conversion))
            for (auto& c : text)
                c = (char) std::toupper ((unsigned char) c);

        // The sign is split off so that padding zeros can go between it and the digits: -3.5 with
        // %07.2f gives -003.50.
        std::string sign;
        if (! text.empty() && text.front() == '-')
        {
            sign = "-";
            text.erase (0, 1);
        }
        else if (flags.find ('+') != std::string::npos)
            sign = "+";
        else if (flags.find (' ') != std::string::npos)
            sign = " ";

        const auto length = sign.size() + text.size();
        if (width > 0 && (size_t) width > length)
        {
            const auto pad = (size_t) width - length;
            // As in printf, left alignment wins over zero padding, and infinity and NaN are padded
            // with spaces instead of zeros.
            if (flags.find ('-') != std::string::npos)
                return sign + text + std::string (pad, ' ');
            if (flags.find ('0') != std::string::npos && std::isfinite (value))
                return sign + std::string (pad, '0') + text;
            return std::string (pad, ' ') + sign + text;
        }
        return sign + text;
    }

    // The value arrives already read with its proper type, and spec must ask for that same type.
    // Text longer than the buffer is cut at 511 characters, the limit formatNote has as well.
    template <typename Value>
    std::string formatOne (const std::string& spec, Value value)
    {
        char buffer[512];
        const int written = std::snprintf (buffer, sizeof (buffer), spec.c_str(), value);
        return written < 0 ? std::string() : std::string (buffer);
    }
} // namespace

// Numbers are converted by our own code: the notes read the same on every platform and in every
// locale. Everything that is not a number goes through snprintf one conversion at a time.
std::string formatNote (const char* format, ...)
{
    constexpr size_t limit = 511;
    std::string out;
    va_list args;
    // Arguments are taken strictly from left to right: a starred width, then a starred precision,
    // then the value. Each must have the type its conversion names, because va_arg cannot check
    // it.
    va_start (args, format);

    for (const char* p = format; *p != 0 && out.size() < limit; ++p)
    {
        if (*p != '%')
        {
            out += *p;
            continue;
        }

        const char* const specStart = p++;
        std::string flags;
        // strchr also finds the terminating zero of its list, so the end of the format has to be
        // tested first.
        while (*p != 0 && std::strchr ("-+ #0", *p) != nullptr)
            flags += *p++;

        int width = -1;
        if (*p == '*')
        {
            width = va_arg (args, int);
            // A negative starred width means left alignment, as in printf.
            if (width < 0)
            {
                flags += '-';
                width = -width;
            }
            ++p;
        }
        else if (std::isdigit ((unsigned char) *p))
            for (width = 0; std::isdigit ((unsigned char) *p); ++p)
                width = width * 10 + (*p - '0');

        int precision = -1;
        if (*p == '.')
        {
            ++p;
            if (*p == '*')
            {
                // A negative value here stays negative and so counts as no precision given.
                precision = va_arg (args, int);
                ++p;
            }
            else
                for (precision = 0; std::isdigit ((unsigned char) *p); ++p)
                    precision = precision * 10 + (*p - '0');
        }

        std::string length;
        while (*p != 0 && std::strchr ("hlLzjt", *p) != nullptr)
            length += *p++;

        const char conversion = *p;
        // A format that ends inside a conversion stops here; going on would let the loop step past
        // the terminating zero.
        if (conversion == 0)
            break;

        // The conversion with its width and precision already read out.
        std::string spec = "%" + flags;
        if (width >= 0)
            spec += std::to_string (width);
        if (precision >= 0)
            spec += "." + std::to_string (precision);
        spec += length;
        spec += conversion;

        switch (conversion)
        {
            case '%': out += '%'; break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
            {
                const double value = length == "L" ? (double) va_arg (args, long double) : va_arg (args, double);
                out += formatFloat (value, conversion, precision, flags, width);
                break;
            }
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
                if (length == "l")             out += formatOne (spec, va_arg (args, long));
                else if (length == "ll")       out += formatOne (spec, va_arg (args, long long));
                else if (length == "z")        out += formatOne (spec, va_arg (args, size_t));
                else if (length == "j")        out += formatOne (spec, va_arg (args, intmax_t));
                else if (length == "t")        out += formatOne (spec, va_arg (args, ptrdiff_t));
                else                           out += formatOne (spec, va_arg (args, int));
                break;
            case 's': out += formatOne (spec, va_arg (args, const char*)); break;
            case 'p': out += formatOne (spec, va_arg (args, void*)); break;
            // An unknown conversion is copied as written, and no value is read for it.
            default: out.append (specStart, (size_t) (p - specStart + 1)); break;
        }
    }

    va_end (args);
    // The loop checks the limit only between conversions, so the last one may run past it.
    if (out.size() > limit)
        out.resize (limit);
    return out;
}

std::vector<bool> beatsInStretches (const std::vector<TimeStretch>& stretches, const std::vector<double>& beats)
{
    std::vector<bool> inside (beats.size(), false);
    // Both ends of a stretch count as inside, and overlapping stretches simply mark a beat twice.
    for (const auto& s : stretches)
        for (size_t i = 0; i < beats.size(); ++i)
            if (s.start <= beats[i] && beats[i] <= s.end)
                inside[i] = true;
    return inside;
}

// Brings x into the range from 0 up to but not including m, for a positive m: -1 with m = 4 gives
// 3.
double wrapPhase (double x, double m) noexcept
{
    const double r = std::fmod (x, m);
    // fmod keeps the sign of x, hence the added m. For a tiny negative r the sum rounds to m
    // itself, which is outside the range, so 0 is returned.
    return r < 0.0 ? (r + m < m ? r + m : 0.0) : r;
}

std::vector<double> straightBeatsFromStart (double first, double w, double d, double lead)
{
    std::vector<double> beats;
    // A step of zero or less would never reach d, and the loop below would not end.
    if (! (w > 0.0) || ! std::isfinite (first))
        return beats;
    // When the beat one step before first would fall less than lead ahead of the start, a beat is
    // put at 0 in its place: first = 0.48, w = 0.5 and lead = 0.05 put it at -0.02, so the list
    // begins 0, 0.48, 0.98.
    if (first - w > -lead && 0.0 < d)
        beats.push_back (0.0);
    // Multiplying instead of adding up the step keeps rounding errors from growing along the
    // track.
    for (int k = 0; first + k * w < d; ++k)
        beats.push_back (first + k * w);
    return beats;
}

// Interpolates between frames: at 50 frames per second, 0.03 s is position 1.5, halfway between
// frames 1 and 2. Times outside the curve, and NaN, get an end value.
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
    // energy is summed from the values with the mean already removed. It equals the sum at lag 0,
    // so at (0) gives 1.
    for (auto& v : centred)
    {
        v -= mean;
        energy += v * v;
    }
}

// For 1, -1, 1, -1 the energy is 4; lag 1 gives -0.75 and lag 2 gives 0.5. The sum is not scaled
// up for the fewer pairs at long lags, so even a perfect repeat scores lower the longer its
// period.
double Autocorrelation::at (size_t lag) const noexcept
{
    double sum = 0.0;
    for (size_t i = 0; i + lag < centred.size(); ++i)
        sum += centred[i] * centred[i + lag];
    return sum / energy;
}

} // namespace tk
