#pragma once

#include "core/Analysis.h"

#include <string>
#include <vector>

namespace tk
{

/** Classifies the file (full track, vocal or speech, song played without a click) and reads its
    beat grid with the matching reader; the classification line is the first note. name is the
    file name without its extension (UTF-8), empty when the name is to be ignored. */
Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::string& name);

/** The typical share (0 .. 1) of the energy between 20 Hz and 16 kHz that lies below 120 Hz;
    1 for fewer than 8192 samples. */
double lowEndShare (const std::vector<float>& samples, double sampleRate);

/** The tempo written in a file name ("Song 128bpm", "8A - 124", ...), 60 .. 200 BPM, or 0. */
double fileNameTempo (const std::string& name);

} // namespace tk
