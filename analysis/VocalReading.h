#pragma once

#include "core/Analysis.h"

#include <utility>
#include <vector>

// Files without low end go through the vocal and speech reading.
#define TIKLO_HAS_VOCAL_READING 1

namespace tk
{

//==============================================================================
/** Reads the beat grid of a bare vocal or a speech (a file without low end).

    Finds one constant tempo from the model's beats and the audio's onsets (a tempo from the file
    name may overrule it), lays a straight grid, decides whether the pulse is steady (a vocal,
    Grid::type 1) or not (a speech, type 2) and chooses the 1 from the model's downbeats and the
    phrase starts. Writes Grid::firstSound. Pure; runs on the analysing thread.
    @param fileTempo  the tempo written in the file name, 0 for none
*/
[[nodiscard]] Grid readVocal (const std::vector<float>& samples, double sampleRate,
                              const std::vector<float>& beatActivation,
                              const std::vector<float>& downbeatActivation,
                              double fileTempo);

/** A spectral-flux onset curve, 100 values per second scaled to 0 .. 1.
    Fewer samples than one 1024-sample frame at 16 kHz give an empty curve. */
[[nodiscard]] std::vector<double> onsetEnvelope (const std::vector<float>& samples, double sampleRate);

//==============================================================================
/** The evidence for a beat at a time: the onset curve (100 per s) plus the model's beat
    probability (50 per s), each read by linear interpolation. */
struct BeatEvidence
{
    std::vector<double> onsets;
    std::vector<double> beatProbabilities;

    [[nodiscard]] double at (double seconds) const noexcept;
};

/** A tempo candidate: BPM and how strongly both curves repeat at it. */
struct TempoCandidate
{
    double bpm = 0.0;
    double strength = 0.0;
};

/** A period and the time of one grid beat, both in seconds. */
struct GridFit
{
    double period = 0.0;
    double offset = 0.0;
};

/** Doubles a tempo below 90 and halves one of 180 or more until it lies in 90 .. 180;
    0 or less is returned unchanged. */
[[nodiscard]] double foldTempo (double bpm) noexcept;

/** The normalised autocorrelation of a series (lag 0 is 1); empty input gives an empty result. */
[[nodiscard]] std::vector<double> autocorrelation (const std::vector<double>& series);

/** How strongly a series repeats at each tempo, counting half, double and four-fold lags too. */
[[nodiscard]] std::vector<double> tempogram (const std::vector<double>& series, double framesPerSecond,
                                             const std::vector<double>& tempos);

/** Up to 6 tempos between 50 and 200 BPM at which both curves repeat, strongest first.
    @param beatProbabilities  50 per second;  @param onsets  100 per second */
[[nodiscard]] std::vector<TempoCandidate> tempoCandidates (const std::vector<double>& beatProbabilities,
                                                           const std::vector<double>& onsets);

/** The straight grid near a tempo (within +-tolerance, a share) that collects the most evidence
    over the file's duration (s). */
[[nodiscard]] GridFit refineGrid (const BeatEvidence& evidence, double durationSeconds, double bpm,
                                  double tolerance, int tempoSteps, int phaseSteps);

/** The mean beat probability on the grid's beats minus half-way between them; 0 when the grid
    starts at or after the end. @param beatProbabilities 50 per second */
[[nodiscard]] double pulseContrast (const std::vector<double>& beatProbabilities, double durationSeconds,
                                    double period, double start);

/** How well the downbeat probabilities (50 per second) repeat one and two 4-beat bars later at a
    tempo; 0 for fewer than 200 values, no tempo or a constant curve. */
[[nodiscard]] double barRepeatScore (const std::vector<double>& downbeatProbabilities, double bpm);

/** The share (0 .. 1) of the beats of the straight grid with this period and a beat at offset
    (both s) that have a peak time (s, ascending) within 0.06 s, over the grid's beats from the
    first peak to the last; 0 without peaks or period. */
[[nodiscard]] double beatsOnPeaks (const std::vector<double>& peaks, double period, double offset);

/** Whether a straight grid's pulse is steady, and whether only loosely. */
struct PulseVerdict
{
    bool steady = false;
    bool looseTiming = false;
};

/** Steady with a pulse contrast of at least 0.04, or with at least 60 % of its stretches staying
    on the grid while there is a contrast at all (0.005 or more); loose timing when steady with a contrast below 0.08
    and fewer than 60 % staying. */
[[nodiscard]] PulseVerdict judgePulse (double contrast, double stability) noexcept;

/** The share (0 .. 1) of 32-beat windows whose best-fitting phase stays near the grid; 0 for
    fewer than 32 beats (no whole window). */
[[nodiscard]] double phaseStability (const BeatEvidence& evidence, const std::vector<double>& beats,
                                     double period);

} // namespace tk
