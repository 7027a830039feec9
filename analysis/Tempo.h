#pragma once

#include <array>
#include <vector>

namespace tk
{

/** The tempo in BPM of the least-squares line through (index, time) of the beats;
    0 for fewer than 2 beats or a line that does not rise. */
double bpmFromBeats (const std::vector<double>& beats);

/** bpmFromBeats of the beats from index first on; of all beats when first <= 0 or fewer than
    first + 2 beats exist. 0 for fewer than 2 beats. */
double bpmFromBeat (const std::vector<double>& beats, int first);

/** Votes of the given times (sound starts, say) for the four bar phases in 4: a time votes
    for phase i when it lies from one beat before to three quarters of a beat after a beat whose
    index is i modulo 4. Times outside the beats do not vote; all 0 with fewer than 2 beats. */
std::array<double, 4> voteBarPhases (const std::vector<double>& beats, const std::vector<double>& times);

} // namespace tk
