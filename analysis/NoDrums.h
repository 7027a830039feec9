#pragma once

#include "core/Analysis.h"

#include <vector>

// The dispatch tries the no-drums follower once it is built. The change that adds
// followNoDrums's body sets this to 1.
#define TIKLO_HAS_NO_DRUMS_FOLLOWER 0

namespace tk
{

/** The grid of a song played without a click, followed beat by beat from the model's logits;
    steady tells whether a steady beat was found. */
Grid followNoDrums (const std::vector<float>& beatActivation, const std::vector<float>& downbeatActivation);

} // namespace tk
