#pragma once

#include "core/Analysis.h"

#include <string>
#include <vector>

namespace tk
{

/** Classifies the file (full track, vocal, speech, drumless song) and reads its beat grid. */
Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::string& name);

} // namespace tk
