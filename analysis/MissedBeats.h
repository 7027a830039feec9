#pragma once

#include <string>
#include <vector>

namespace tk
{

/** Turns the model's peaks into beats at a steady step: from the steadiest run of peaks it walks
    forward and backward, taking the best-placed peak near each expected beat and filling a beat
    where none is near. The period may move by tolerance (0.2 = 20 %) from the median interval.
    Fewer than 8 peaks are returned unchanged. Appends a note when beats were filled. */
std::vector<double> fillMissedBeats (const std::vector<double>& peaks, const std::vector<float>& beatActivation,
                                     std::vector<std::string>& notes, double tolerance);

} // namespace tk
