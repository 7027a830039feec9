#pragma once

#include "core/Analysis.h"

#include <vector>

namespace tk
{

/** Which steps of the chain run: the benchmark scores the grid with and without the repairs. */
struct FullTrackSteps
{
    bool repairs = true;    // bar repeats, spreading, recounting, drifting clock, intro and outro,
                            // pasted start, carrying back and the arrangement check of the 1
};

/** The beat grid of a full track (a song with a low end) from the model's logits (50 fps) and
    the file's mono samples: finds, repairs and straightens the beats, decides the meter, the 1
    and the tempo, and marks the spots to check. Runs on the calling worker thread. */
Grid analyseFullTrack (const std::vector<float>& samples, double sampleRate,
                       const std::vector<float>& beatActivation,
                       const std::vector<float>& downbeatActivation, FullTrackSteps steps = {});

} // namespace tk
