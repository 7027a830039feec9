/*
 * Moves tracked beats onto smoother times where the music supports it. followDriftingClock puts a
 * beat on a line fitted through the attacks around it, for tempos that glide; straightenIntroOutro
 * replaces the beats outside the strongly tracked part with a straight grid carried on from up to
 * 64 beats beside it. Both return a new list and hand back the input as it was when a test fails.
 * The intro and outro steps share fitStraightGrid, whose line is indexed by beat number and can
 * therefore be extended past its window.
 */
#include "analysis/Attacks.h"
#include "analysis/Repairs.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tk
{
namespace
{
    // The largest beat logit within 2 frames of the beat, and at least -10.
    std::vector<double> beatStrengths (const std::vector<double>& beats, const std::vector<float>& beatActivation)
    {
        const auto frames = (int64_t) beatActivation.size();
        std::vector<double> strengths (beats.size(), -10.0);
        for (size_t i = 0; i < beats.size(); ++i)
        {
            // Rounds to the nearest frame: at 50 frames per second, 1.25 s gives 62.5 + 0.5, so
            // frame 63.
            const double centre = std::floor (beats[i] * activationFramesPerSecond + 0.5);
            if (! std::isfinite (centre))
                continue;
            // Clamping before the cast keeps a huge time within the integer range. The margin of
            // 10 frames at both ends leaves the window of a far-off beat empty, so that beat keeps
            // -10.
            const auto c = (int64_t) std::clamp (centre, -10.0, (double) frames + 10.0);
            for (int64_t f = std::max<int64_t> (c - 2, 0); f <= std::min<int64_t> (c + 2, frames - 1); ++f)
                strengths[i] = std::max (strengths[i], (double) beatActivation[(size_t) f]);
        }
        return strengths;
    }

    // The range is half open, and callers must keep from and to inside the list.
    double medianOf (const std::vector<double>& values, int from, int to)
    {
        return median (std::vector<double> (values.begin() + from, values.begin() + to));
    }

    struct LocalClock
    {
        // False when too few attacks lay around the beat; the other two fields then mean nothing.
        bool has = false;
        // The time in seconds that the local line gives for this beat.
        double position = 0.0;
        // How far the kept attacks scatter around that line, in seconds.
        double spread = 0.0;
    };

    // The largest straying of 4-beat spans from a period, over spans starting at from .. to.
    double wander (const std::vector<double>& beats, int from, int to, double period)
    {
        double largest = 0.0;
        // Four-beat spans even out the jitter of single beats. With a period of 0.5 s, a span of
        // 2.2 s strays by 2.2 / 2.0 - 1 = 0.1.
        for (int l = std::max (from, 0); l <= to && l + 4 < (int) beats.size(); ++l)
            largest = std::max (largest, std::abs ((beats[(size_t) l + 4] - beats[(size_t) l]) / (4.0 * period) - 1.0));
        return largest;
    }
} // namespace

std::optional<Line> fitStraightGrid (const std::vector<double>& beats, int a, int b)
{
    // Clipping lets callers ask for a window past either end: from beat -23 simply means from beat
    // 0.
    a = std::max (a, 0);
    b = std::min (b, (int) beats.size());
    if (b - a < 2)
        return std::nullopt;

    std::vector<double> x, y;
    for (int i = a; i < b; ++i)
    {
        // x is the beat's number in the whole list, not its offset from a, so line.at (k) also
        // gives times for beats outside the window.
        x.push_back ((double) i);
        y.push_back (beats[(size_t) i]);
    }
    auto line = fitLine (x, y);
    std::vector<double> keptX, keptY;
    // Beats more than 30 ms off the first line are left out of a second fit, so a few mistracked
    // ones don't tilt it. With fewer than 8 left, the first line stands.
    for (size_t p = 0; p < x.size(); ++p)
        if (std::abs (y[p] - line.at (x[p])) <= 0.03)
        {
            keptX.push_back (x[p]);
            keptY.push_back (y[p]);
        }
    if (keptX.size() >= 8)
        line = fitLine (keptX, keptY);
    // Written as a negation so that a NaN slope is refused too.
    if (! (line.slope > 0.0))
        return std::nullopt;
    return line;
}

// Each beat gets its own line through the attacks up to 32 beats either side, and the line's value
// at that beat is its candidate time. As the window slides one beat at a time, a gliding tempo is
// followed in short, nearly straight pieces.
std::vector<double> followDriftingClock (const std::vector<double>& beats, AttackSpectrum& spectrum,
                                         std::vector<std::string>& notes)
{
    const int n = (int) beats.size();
    if (n < 64)
        return beats;

    // The attack search changes a copy, because the tracked times are needed below for the 40 ms
    // comparison.
    auto attacks = beats;
    std::vector<bool> found;
    findAttacks (attacks, spectrum, &found, 0.015, 3.0);

    std::vector<LocalClock> clocks ((size_t) n);
    std::vector<double> x, y, residuals, keptX, keptY;
    for (int d = 0; d < n; ++d)
    {
        x.clear();
        y.clear();
        int before = 0, after = 0;
        for (int i = std::max (d - 32, 0); i <= std::min (d + 32, n - 1); ++i)
            if (found[(size_t) i])
            {
                x.push_back ((double) i);
                y.push_back (attacks[(size_t) i]);
                before += i < d ? 1 : 0;
                after += i > d ? 1 : 0;
            }
        // Three attacks on both sides make the line interpolate at d; with hits on one side only
        // it would have to extrapolate.
        if (x.size() < 8 || before < 3 || after < 3)
            continue;

        auto line = fitLine (x, y);
        residuals.resize (x.size());
        for (size_t p = 0; p < x.size(); ++p)
            residuals[p] = y[p] - line.at (x[p]);
        // The limit has a floor of 8 ms: a spread of 1 ms would allow only 2.5 ms and drop good
        // hits, while 4 ms allows 10 ms.
        const double limit = std::max (2.5 * robustSpread (residuals), 0.008);
        keptX.clear();
        keptY.clear();
        for (size_t p = 0; p < x.size(); ++p)
            if (std::abs (residuals[p]) <= limit)
            {
                keptX.push_back (x[p]);
                keptY.push_back (y[p]);
            }
        if (keptX.size() < 8)
            continue;

        line = fitLine (keptX, keptY);
        residuals.resize (keptX.size());
        for (size_t p = 0; p < keptX.size(); ++p)
            residuals[p] = keptY[p] - line.at (keptX[p]);
        clocks[(size_t) d] = { true, line.at ((double) d), robustSpread (residuals) };
    }

    std::vector<double> spreads;
    for (const auto& c : clocks)
        if (c.has)
            spreads.push_back (c.spread);
    const double typical = median (spreads);
    // At least half the beats need a local clock: of 100 beats, 49 are too few and 50 will do.
    // Hits that typically scatter by more than 4 ms don't follow a smooth tempo.
    if (2 * spreads.size() < (size_t) n || typical > 0.004)
        return beats;

    auto result = beats;
    for (int d = 0; d < n; ++d)
        if (clocks[(size_t) d].has && std::abs (clocks[(size_t) d].position - beats[(size_t) d]) <= 0.04)
            result[(size_t) d] = clocks[(size_t) d].position;

    // Moved beats must not pass a neighbour that stayed; then nothing changes, and nothing is noted.
    for (int d = 1; d < n; ++d)
        if (! (result[(size_t) d] > result[(size_t) d - 1]))
            return beats;

    notes.push_back (formatNote ("a smoothly moving tempo through the hits (the clock drifts; they sit within %.1f ms of it)",
                                 typical * 1000.0));
    return result;
}

// The outro is handled first because it only changes the list after e, so index s still points at
// the same beat for the intro.
std::vector<double> straightenIntroOutro (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                          std::vector<std::string>& notes, bool driftChanged)
{
    if (beats.size() < 24)
        return beats;

    auto result = beats;
    const auto strengths = beatStrengths (beats, beatActivation);
    const int n = (int) beats.size();
    // A median strength of 6 asks for 3, and a median of 3 still asks for 2.
    const double strong = std::max (0.5 * median (strengths), 2.0);

    // s is the first beat of the first run of 8 strong beats and e the last beat of the last run.
    // With beats 10 to 50 strong out of 60, s is 10, e is 50 and the outro has 9 beats.
    int s = -1, e = -1;
    for (int w = 0; w + 8 <= n; ++w)
    {
        bool all = true;
        for (int i = w; i < w + 8 && all; ++i)
            all = strengths[(size_t) i] >= strong;
        if (! all)
            continue;
        if (s < 0)
            s = w;
        e = w + 7;
    }
    if (s < 0)
        return beats;

    // A negative median logit is enough by itself; a merely faint end counts only when the drift
    // step moved beats.
    auto qualifies = [&] (double typicalStrength) { return typicalStrength < 0.0 || (driftChanged && typicalStrength < strong); };

    const int outro = n - e - 1;
    if (outro >= 4 && outro <= n / 4)
    {
        const double level = medianOf (strengths, e + 1, n);
        // Fits the 64 beats ending at e. The line must pass within a quarter beat of beat e, or
        // the new grid would join on with a jump.
        const auto line = fitStraightGrid (beats, e - 63, e + 1);
        if (qualifies (level) && line && std::abs (beats[(size_t) e] - line->at (e)) <= 0.25 * line->slope)
        {
            const double t = line->slope;
            const double straying = wander (beats, e, n - 5, t);
            if (straying > 0.06)
            {
                result.resize ((size_t) e + 1);
                // The new outro may hold more or fewer beats than the old one. It runs to half a
                // beat past the last tracked beat, so rounding doesn't lose the final marker.
                for (int k = e + 1;; ++k)
                {
                    const double time = line->at (k);
                    if (time > beats.back() + 0.5 * t)
                        break;
                    result.push_back (time);
                }
                notes.push_back (formatNote ("a %s outro (%s, wandered %.0f %%): straight at %.2f BPM, the tempo before it",
                                             level < 0.0 ? "beatless" : "faint",
                                             formatNote ("%.0f-%.0f s", beats[(size_t) e], beats.back()).c_str(),
                                             straying * 100.0, 60.0 / t));
            }
        }
    }

    // The intro is judged on the beat list as the outro step left it.
    const int count = (int) result.size();
    if (s > 3 && s <= count / 4)
    {
        const double level = medianOf (strengths, 0, s);
        const auto line = fitStraightGrid (result, s, std::min (s + 64, count));
        if (qualifies (level) && line && std::abs (result[(size_t) s] - line->at (s)) <= 0.25 * line->slope)
        {
            const double t = line->slope;
            const double straying = wander (result, 0, s - 4, t);
            if (straying > 0.06)
            {
                std::vector<double> intro;
                // Walks backwards from the first strong beat and stops before time 0, so the times
                // come out descending and are reversed afterwards.
                for (int k = s - 1;; --k)
                {
                    const double time = line->at (k);
                    if (time < result.front() - 0.5 * t || time < 0.0)
                        break;
                    intro.push_back (time);
                }
                std::reverse (intro.begin(), intro.end());
                // The note reads the old first beat and beat s, so it is written before the erase
                // shifts the list.
                notes.push_back (formatNote ("a %s intro (%s, wandered %.0f %%): straight at %.2f BPM, the tempo after it",
                                             level < 0.0 ? "beatless" : "faint",
                                             formatNote ("%.0f-%.0f s", result.front(), result[(size_t) s]).c_str(),
                                             straying * 100.0, 60.0 / t));
                result.erase (result.begin(), result.begin() + s);
                result.insert (result.begin(), intro.begin(), intro.end());
            }
        }
    }
    return result;
}

} // namespace tk
