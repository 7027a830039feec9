#pragma once

#include "core/Analysis.h"

#include <vector>

namespace tk
{

/** The stretches of a machine-timed grid around intervals more than 15 % off the median
    interval, two bars either side, overlapping ones joined. None for 2 beats or fewer. */
std::vector<Spot> findSpotsMachineTimed (const std::vector<double>& beats, int meter);

/** The stretches of a played grid around beats away from the model's peaks (more than 50 ms)
    or off the line through their neighbours (more than 30 ms). None for 8 beats or fewer. */
std::vector<Spot> findSpots (const std::vector<double>& beats, const std::vector<float>& beatActivation, int meter);

} // namespace tk
