#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tk
{

//==============================================================================
// The small numeric toolbox every analysis step shares. All functions are pure and may run on
// any thread. Their exact conventions (percentile definition, ties, edges) matter: the
// thresholds of the analysis were tuned against them.

/** Frames per second of the beat model's activation curves. */
inline constexpr double activationFramesPerSecond = 50.0;

/** A stretch of time in seconds, start <= end. */
struct TimeStretch
{
    double start = 0.0;
    double end = 0.0;

    bool operator== (const TimeStretch&) const = default;
};

/** A straight line y = slope * x + intercept. */
struct Line
{
    double slope = 0.0;
    double intercept = 0.0;

    double at (double x) const noexcept { return slope * x + intercept; }
};

/** The beat candidates of an activation curve (logits at 50 fps): frames above 0 that no frame
    within 3 on either side exceeds, at least 2 frames after the previous such frame, refined
    by a parabola through the neighbours. Seconds, ascending; empty for an empty curve. */
std::vector<double> pickPeaks (const std::vector<float>& activation);

/** 1 / (1 + exp(-x)). */
double sigmoid (double x) noexcept;

/** The logistic function of every logit, in double precision; empty for empty input. */
std::vector<double> sigmoid (const std::vector<float>& logits);

/** The symmetric Hann window of n points (both ends 0); every value is 1 when n < 2. */
std::vector<double> hannWindow (int n);

/** Ordinary least squares through (x, y). Means are taken over x's count; the slope is 0 when
    all x are equal. The caller passes at least two points of equal-length lists. */
Line fitLine (const std::vector<double>& x, const std::vector<double>& y);

/** Linear interpolation between order statistics: p = 0 is the minimum, 100 the maximum;
    an empty list gives 0. */
double percentile (std::vector<double> values, double p);

/** The middle value (mean of the two middle ones for an even count); 0 when empty. */
double median (std::vector<double> values);

/** 1.4826 times the median absolute deviation: the standard deviation of a normal spread,
    robust to outliers. 0 when empty. */
double robustSpread (std::vector<double> values);

/** Piecewise-linear look-up of x through ascending keys onto values, held flat outside the
    keys; 0 for empty keys. */
double interpolateMap (double x, const std::vector<double>& keys, const std::vector<double>& values);

/** The series (framesPerSecond values per second) read at t seconds by linear interpolation,
    held flat outside; 0 for an empty series. */
double valueAtTime (const std::vector<double>& series, double t, double framesPerSecond);

/** printf-style formatting of an analysis note, cut to 511 characters. */
std::string formatNote (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

/** Flags the beats lying inside any of the stretches (both ends included). */
std::vector<bool> beatsInStretches (const std::vector<TimeStretch>& stretches, const std::vector<double>& beats);

/** The mathematical modulo: the result lies in 0 .. m - 1 also for negative a (m > 0). */
constexpr int wrapIndex (int a, int m) noexcept
{
    const int r = a % m;
    return r < 0 ? r + m : r;
}

/** The floating-point modulo with a result in [0, m) also for negative x (m > 0). */
double wrapPhase (double x, double m) noexcept;

/** A straight grid of period w through the beat phase `first` (0 <= first < w), laid from the
    file's start up to before d seconds. A beat that falls less than `lead` seconds before 0 is the
    music starting on the file's first sample, a hair off the fit: it is laid at 0 rather than lost
    (losing it moves the 1 a bar late). */
[[nodiscard]] std::vector<double> straightBeatsFromStart (double first, double w, double d, double lead = 0.03);

/** A logit read at t seconds from an activation curve at 50 fps: linear interpolation between
    the neighbouring frames, the first or last frame outside; 0 for an empty curve. */
double logitAt (const std::vector<float>& activation, double t) noexcept;

/** A sequence with its mean taken out, for its autocorrelation normalised by its energy (plus
    1e-12, so a flat sequence gives 0 rather than a division by zero). */
class Autocorrelation
{
public:
    explicit Autocorrelation (std::vector<double> values);

    /** The sum of x[i] x[i + lag] over the sequence, divided by the energy. */
    double at (size_t lag) const noexcept;
    size_t size() const noexcept { return centred.size(); }

private:
    std::vector<double> centred;
    double energy = 1e-12;
};

} // namespace tk
