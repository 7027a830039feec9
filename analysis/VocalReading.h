#pragma once

#include "core/Analysis.h"

#include <vector>

// The dispatch sends files without a low end here once the reading is built; until then they
// take the full-track path. The change that adds readVocal's body sets this to 1.
#define TIKLO_HAS_VOCAL_READING 0

namespace tk
{

/** The grid of a bare vocal or speech (type 1 or 2), with steady and looseTiming set.
    fileTempo is the tempo written in the file name, 0 when none. */
Grid readVocal (const std::vector<float>& samples, double sampleRate,
                const std::vector<float>& beatActivation,
                const std::vector<float>& downbeatActivation,
                double fileTempo);

} // namespace tk
