#pragma once

#include "core/Analysis.h"

#include <vector>

// Songs without low end and without drums are followed beat by beat.
#define TIKLO_HAS_NO_DRUMS_FOLLOWER 1

namespace tk
{

//==============================================================================
/** Follows a song without low end and without drums, played without a click, beat by beat.

    A dynamic-programming tracker lets the beat interval change from beat to beat, and each beat is
    then snapped onto the model's peak. Grid::steady tells whether what it followed can be trusted.
    Uses only the model's logits (50 per second). Pure; runs on the analysing thread.
*/
[[nodiscard]] Grid followNoDrums (const std::vector<float>& beatActivation,
                                  const std::vector<float>& downbeatActivation);

/** The beat logit at a time (s), linearly interpolated between frames; the first or last frame
    outside them, 0 when there are no frames. */
[[nodiscard]] double activationAt (const std::vector<float>& beatActivation, double seconds) noexcept;

/** The stretches of a beat-by-beat grid that lie away from sure peaks of the model. */
[[nodiscard]] std::vector<Spot> findSpotsNoDrums (const std::vector<double>& beats,
                                                  const std::vector<float>& beatActivation,
                                                  const std::vector<double>& peaks, int meter);

//==============================================================================
/** The expected beat interval in frames (at least 1), from the peak spacing and the
    autocorrelation of the beat probabilities. */
[[nodiscard]] int estimatePeriod (const std::vector<float>& beatActivation, const std::vector<double>& peaks);

/** Beat times (s, ascending) from a Viterbi search over frame and beat interval; the interval may
    range from 0.7 to 1.45 times the period (frames); changes cost transitionWeight x (ln ratio)^2.
    Fewer than 2 frames or a period below 1 give no beats. */
[[nodiscard]] std::vector<double> trackBeats (const std::vector<float>& beatActivation, int period,
                                              double transitionWeight);

/** Moves each beat onto the nearest peak (the earlier of two equally near) when it lies at most
    0.04 s away. A beat that would land on a peak already taken by the beat before is dropped, so
    the beats stay strictly ascending. */
void snapToPeaks (std::vector<double>& beats, const std::vector<double>& peaks);

/** How trustworthy a followed grid is; all 0 when there are no beats or no peaks. */
struct Steadiness
{
    double onPeaks = 0.0;           // share of the beats on the model's peaks
    double steadyStretches = 0.0;   // share of 16-beat windows with at least 3/4 of them on peaks
    double sureness = 0.0;          // median probability at the peaks
};

[[nodiscard]] Steadiness measureSteadiness (const std::vector<double>& beats,
                                            const std::vector<float>& beatActivation,
                                            const std::vector<double>& peaks);

} // namespace tk
