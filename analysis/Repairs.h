#pragma once

#include "analysis/Numeric.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tk
{

class AttackSpectrum;

//==============================================================================
// The repairs of the full-track chain, in the order it runs them. Each returns its input
// unchanged when the input is too short for it, and writes a note only when it changed the grid.

/** The best self-similarity of an onset envelope (100 frames per second) over start .. end
    seconds at lags within 6 % of period seconds: a correlation, or -9 when the stretch is too
    short for three repeats of the longest lag. */
struct BarRepeatReading
{
    double correlation = -9.0;
    int lagFrames = 0;
};
BarRepeatReading barRepeat (const std::vector<double>& envelope, double start, double end, double period);

/** Where the model ran at a wrong tempo for 16 beats or more while the music still repeats in
    bars of the usual tempo, carries a grid of the usual tempo through the stretch. Nothing
    changes with fewer than 48 beats. */
std::vector<double> regridBarRepeats (const std::vector<double>& beats, const std::vector<float>& samples,
                                      double sampleRate, std::vector<std::string>& notes);

/** A straight line through beats first .. last (both included) that ignores points more than
    tolerance seconds off a first fit. */
struct RobustLine
{
    double period = 0.0;    // seconds per beat
    double offset = 0.0;    // beat index k lies at offset + k * period
    double spread = 0.0;    // 1.4826 times the median absolute deviation of the residuals (s)
};
RobustLine robustLineFit (const std::vector<double>& beats, int first, int last, double tolerance);

/** Interval i (between beats i and i + 1) is off the grid when it strays more than 15 % from
    the median of the intervals i - 16 .. i + 16. */
std::vector<bool> offGridIntervals (const std::vector<double>& beats);

/** A vote of per-beat values by phase (beat index modulo period) over beats first .. last. */
struct PhaseVote
{
    int phase = 0;          // the largest sum, the lowest phase on ties
    bool clear = false;     // total above 2 and the best above 1.5 times the second
};
PhaseVote votePhase (const std::vector<double>& values, int period, int first, int last);

/** Where the beat count between two steady parts came out one off, spreads the stretch's
    beats evenly when both sides' grids and the model's 1s agree on the count. Appends the
    stretches it changed to changed when given. Nothing changes with 35 beats or fewer. */
std::vector<double> spreadEvenly (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                  const std::vector<float>& downbeatActivation, std::vector<std::string>& notes,
                                  int meter, std::vector<TimeStretch>* changed);

/** Recounts stretches where the beats ran between the model's surer peaks and the bar after
    them came out a beat off: a steady grid before (forward pass) or after (backward pass) gives
    the count, the grid on the other side must agree, and the stretch is spread to that count
    and snapped onto the sure peaks. Stretches already spread are left alone; the recounted ones
    are added to stretches. Nothing changes with fewer than 40 beats or 8 peaks. */
std::vector<double> recountStretches (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                      const std::vector<float>& downbeatActivation, int meter,
                                      std::vector<TimeStretch>* stretches, std::vector<std::string>& notes);

/** When no single line fits the hits but every 65 beats do, and the hits sit within 4 ms
    (median) of such a smoothly moving clock, moves the beats onto it. Nothing for fewer than
    64 beats. */
std::vector<double> followDriftingClock (const std::vector<double>& beats, AttackSpectrum& spectrum,
                                         std::vector<std::string>& notes);

/** Replaces a beatless (or, after the drift step changed the beats, faint) intro or outro whose
    beats wander by a straight grid continuing the body's tempo. Nothing for fewer than 24 beats. */
std::vector<double> straightenIntroOutro (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                          std::vector<std::string>& notes, bool driftChanged);

/** A straight line through beats a .. b-1 (x the beat index) refitted once through the beats
    within 0.03 s of the first fit when at least 8 are; none when the period is not positive. */
std::optional<Line> fitStraightGrid (const std::vector<double>& beats, int a, int b);

/** What findPastedStart did. */
struct PastedStart
{
    int pieces = 0;     // pieces shifted
    int beats = 0;      // beats shifted at the start
};

/** On a machine-timed grid of 256 beats or more, moves first bars that were pasted in at a
    slightly different offset (15 ms or more) from the rest onto their own attacks. */
PastedStart findPastedStart (std::vector<double>& beats, AttackSpectrum& spectrum, std::vector<std::string>& notes);

/** Seconds where the sound first rises above -50 dBFS (0 when the file starts loud);
    none when nothing in the file is that loud. */
std::optional<double> findMusicStart (const std::vector<float>& samples, double sampleRate);

/** Extends the grid backwards at the first beat interval to where the music starts (at most one
    bar); returns the number of beats put in front. */
int carryBackToMusic (std::vector<double>& beats, double musicStart, int firstOne, int meter);

/** The other way round: a grid that reaches back into the quiet before the music (the model hears
    the music coming and lays beats into the noise of an intro). Whole bars go from the front while
    none of their beats has an attack (found, parallel to beats) and the 1 after them still lies at
    or before the music's first sound (with 0.05 s of slack), so the first 1 lands on the music and
    the bar phase stays. Returns the number of beats taken away (a multiple of the meter). */
int dropQuietLeadIn (std::vector<double>& beats, const std::vector<bool>& found, double firstSound, int firstOne, int meter);

/** The loudness of three bands (below 150 Hz, 150 to 2000 Hz, above) in every beat interval:
    3 (beats - 1) values in interval order; empty for fewer than 2 beats or too short audio. */
std::vector<double> bandEnergiesPerBeat (const std::vector<double>& beats, const std::vector<float>& samples,
                                         double sampleRate);

/** The biggest arrangement changes counted per beat phase in 4; all 0 for too few beats. */
std::array<int, 4> voteArrangementChanges (const std::vector<double>& beats, const std::vector<float>& samples,
                                           double sampleRate);

} // namespace tk
