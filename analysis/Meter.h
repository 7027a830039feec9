#pragma once

#include <string>
#include <vector>

namespace tk
{

/** The model's downbeat probability at each beat: the largest sigmoid of the downbeat logits
    within 2 frames (±40 ms) of the beat's nearest frame, the window cut at the curve's ends.
    One value per beat (0 .. 1); 0 for every beat when the curve is empty. */
std::vector<double> downbeatsAtBeats (const std::vector<double>& beats, const std::vector<float>& downbeatActivation);

/** 3 when the model's 1s repeat every 3 beats clearly more than every 4, else 4 (also for
    fewer than 48 beats). When notes is given and the answer is 3, a note says why. */
int detectMeter (const std::vector<double>& beats, const std::vector<float>& downbeatActivation,
                 std::vector<std::string>* notes = nullptr);

/** For a period of m beats, entry p sums the downbeat values at the beats whose index is p
    modulo m. m values (none when m < 1). */
std::vector<double> phaseSums (const std::vector<double>& beats, const std::vector<float>& downbeatActivation, int m);

} // namespace tk
