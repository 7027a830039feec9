#pragma once

#include "core/Analysis.h"
#include "export/ClipSpec.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tk
{

/** How the batch window saves its tracks as one Live Set. */
struct BatchLiveSetOptions
{
    double tempo = 120.0;                                       // the set's tempo, BPM
    int32_t gapBars = 4;                                        // empty bars between clips; below 0 counts as 0
    int32_t spacing = (int32_t) MarkerSpacing::everyBeat;       // a MarkerSpacing
    int32_t warpMode = 4;                                       // Live warp mode of every clip
    int32_t meter = 0;                                          // 0 = every clip in its own meter, 4 = all in 4/4
    bool startOnTheOne = false;                                 // clips start on their 1

    bool operator== (const BatchLiveSetOptions&) const = default;
};

/** The most clips one batch set takes. */
inline constexpr int batchLiveSetMaxClips = 200;

/** The colours the placed clips take in turn (Live colour indices). */
inline constexpr int32_t batchClipColours[] = { 26, 14, 3, 17, 23, 9, 5, 20 };

/** Called after each track with (tracks handled so far, from 1, track count), and asked again with the
    tracks handled so far while a track is decoded or copied; returning false stops. */
using BatchLiveSetProgress = std::function<bool (int handled, int total)>;

/** Saves the usable tracks as one Live Set at setFile, one audio track each with a gap between
    them, making the WAV copies Live needs in "<set name> Audio" beside it. results is cleared and
    gets one translated text per track saying what became of it; clipsPlaced (optional) the number
    of clips placed. Runs on the calling (batch worker) thread; the progress callback is called there. */
[[nodiscard]] juce::Result saveBatchLiveSet (const std::vector<Analysis>& tracks, const juce::File& setFile,
                                             const BatchLiveSetOptions& options, juce::StringArray& results,
                                             const BatchLiveSetProgress& progress, int* clipsPlaced = nullptr);

/** The tempo proposed for a batch set: the median tempo of the tracks with a beat that are not
    speeches, rounded to a whole BPM and at least 1; 120 when there is none. */
[[nodiscard]] double commonTempo (const std::vector<Analysis>& tracks);

} // namespace tk
