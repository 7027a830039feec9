/*
 * Gathers analysed tracks as clips for one Live Set and works out a tempo that suits a group of
 * tracks. Each track is checked, its audio is made available in the set's audio folder, and a clip
 * is built from it. The set is written only after the loop, from all clips together, so a stop or
 * too many clips means that no set is written. Tracks that can't be used get a reason in results
 * and don't end the run.
 */
#include "export/BatchLiveSet.h"

#include "core/Translation.h"
#include "export/LiveSet.h"
#include "export/LiveSetWriter.h"
#include "core/WavCopy.h"

#include <algorithm>
#include <cmath>

namespace tk
{

juce::Result saveBatchLiveSet (const std::vector<Analysis>& tracks, const juce::File& setFile,
                               const BatchLiveSetOptions& options, juce::StringArray& results,
                               const BatchLiveSetProgress& progress, int* clipsPlaced)
{
    results.clearQuick();
    // Reset up front and raised after every clip, so the caller has a valid count on each way out,
    // including a stop or a failed write.
    if (clipsPlaced != nullptr)
        *clipsPlaced = 0;

    const auto audioFolder = audioFolderForSet (setFile);
    const auto spacing = markerSpacingFromInt (options.spacing);
    const auto total = (int) tracks.size();
    std::vector<ClipSpec> clips;

    for (int index = 0; index < total; ++index)
    {
        const auto& track = tracks[(size_t) index];
        // A relative path becomes an empty File, which fails the existence check below, because
        // JUCE's File expects absolute paths.
        const juce::File source (juce::File::isAbsolutePath (track.path) ? track.path : juce::String());

        if (track.error.isNotEmpty())
        {
            results.add (translate ("left out: %1", track.error));
        }
        else if (track.grid.beats.size() < 2)
        {
            results.add (translate ("left out: %1", translate ("no beat found")));
        }
        else if (track.path.isEmpty() || ! source.existsAsFile())
        {
            results.add (translate ("left out: the file isn't there any more"));
        }
        else
        {
            juce::String error;
            // A stop asked while the track decodes or is copied ends that too.
            bool stopped = false;
            const auto path = makeWavCopy (track, audioFolder, error, [&]
            {
                // Once stopped is set, progress isn't asked again and every later call returns
                // false at once.
                stopped = stopped || (progress && ! progress (index, total));
                return ! stopped;
            });

            // Comes before the path check, so a stop isn't reported as a track that failed to
            // copy. The interrupted track gets no text.
            if (stopped)
                return juce::Result::fail (translate ("Stopped."));

            if (path.isEmpty())
            {
                results.add (translate ("left out: %1", error));
            }
            else
            {
                auto clip = buildClip (track, path, options.warpMode, spacing, options.tempo);
                // An unwarped clip never starts on the 1, whatever the option says.
                clip.startOnTheOne = options.startOnTheOne && clip.warped;
                // Counted by clips placed rather than by track index, so left-out tracks use up no
                // colour; after the last colour it starts over.
                clip.colour = batchClipColours[clips.size() % std::size (batchClipColours)];
                clips.push_back (std::move (clip));

                if (clipsPlaced != nullptr)
                    *clipsPlaced = (int) clips.size();

                results.add (translate ("in the Live Set"));
            }
        }

        // Reached for left-out tracks as well, so the count climbs evenly up to total.
        if (progress && ! progress (index + 1, total))
            return juce::Result::fail (translate ("Stopped."));
    }

    if (clips.empty())
        return juce::Result::fail (translate ("None of these tracks can go into a Live Set."));

    // Tested on the clips, not the tracks: a longer list passes when enough of its tracks were
    // left out.
    if ((int) clips.size() > batchLiveSetMaxClips)
        return juce::Result::fail (translate ("A Live Set takes up to %1 tracks. Export audio files, or warp fewer at once.",
                                              juce::String (batchLiveSetMaxClips)));

    // A negative gap counts as none. The tempo is the same one each clip was built with.
    return writeLiveSet (setFile, clips, options.tempo, std::max (0, options.gapBars), options.meter);
}

// Takes the median, so a single very fast or slow track hardly moves the result. With no usable
// track it returns 120.
double commonTempo (const std::vector<Analysis>& tracks)
{
    std::vector<double> tempos;
    for (const auto& track : tracks)
        if (track.error.isEmpty() && track.grid.beats.size() >= 2 && track.grid.type != 2)
            tempos.push_back (track.grid.tempo);

    if (tempos.empty())
        return 120.0;

    std::sort (tempos.begin(), tempos.end());
    const auto n = tempos.size();
    // An even count averages the middle two: 90, 120, 125 and 170 give 122.5, which rounds to 123.
    const auto median = n % 2 == 1 ? tempos[n / 2] : 0.5 * (tempos[n / 2 - 1] + tempos[n / 2]);
    return std::max (1.0, std::round (median));
}

} // namespace tk
