#include "export/LiveSet.h"

#include "core/Translation.h"
#include "export/LiveSetWriter.h"
#include "core/WavCopy.h"

namespace tk
{

//==============================================================================
bool Analysis::isWaltz() const noexcept
{
    return error.isEmpty() && grid.beats.size() >= 2 && grid.type != 2 && grid.beatsPerBar == 3;
}

int32_t Analysis::countOddBarsInSet (int32_t meterChoice) const
{
    if (error.isNotEmpty() || grid.beats.size() < 2 || grid.type == 2)
        return 0;

    const auto own = grid.beatsPerBar == 3 ? 3 : 4;
    // A grid in 3 with choice 0 or 3 keeps its odd bars; with choice 4 the meters differ and the
    // count is 0.
    const auto setMeter = meterChoice == 0 ? own : (meterChoice == 3 ? 3 : 4);

    // A waltz in a 4/4 set keeps no odd bars: its bars don't line up with the set's anyway.
    return setMeter == own ? (int32_t) grid.oddBars().size() : 0;
}

double Analysis::tempoForLiveSet() const noexcept
{
    return grid.type == 2 ? speechClipTempo : grid.tempo;
}

//==============================================================================
juce::File audioFolderForSet (const juce::File& setFile)
{
    return setFile.getParentDirectory().getChildFile (setFile.getFileNameWithoutExtension() + " Audio");
}

juce::Result saveLiveSet (const Analysis& analysis, const juce::File& target, const LiveSetOptions& options)
{
    if (analysis.error.isNotEmpty() || analysis.grid.beats.size() < 2)
        return juce::Result::fail (translate ("Nothing to export."));

    // The set points at the audio (or at a copy made from it): without the file there is neither.
    if (const juce::File source (analysis.path); ! source.existsAsFile())
        return juce::Result::fail (translate ("Can't save the Live Set: %1 is no longer there (moved or deleted since Tiklo read it).",
                                              source.getFileName()));

    // A set that can't be written takes the audio folder made for it along: it holds only the
    // copy just made.
    const auto audioFolder = audioFolderForSet (target);
    const bool audioFolderWasThere = audioFolder.exists();
    juce::String error;
    const auto path = makeWavCopy (analysis, audioFolder, error);
    if (path.isEmpty())
        return juce::Result::fail (error);

    auto clip = buildClip (analysis, path, options.warpMode, markerSpacingFromInt (options.spacing), speechClipTempo);
    clip.startOnTheOne = options.startOnTheOne && clip.warped;

    const auto result = writeLiveSet (target, { clip }, analysis.tempoForLiveSet(), -1, options.meter);
    if (result.failed() && ! audioFolderWasThere)
        audioFolder.deleteRecursively();
    return result;
}

MeterQuestion saveMeterQuestion()
{
    MeterQuestion question;
    question.title = translate ("SAVE LIVE SET");
    question.message = translate ("This song counts in 3 (a waltz). Save the Live Set in 4/4 or in 3/4?")
                     + "\n\n"
                     + translate ("4/4: the song plays in time in a 4/4 set, its first 1 on a bar line. 3/4: the whole set counts in 3.");
    question.firstChoice = "4/4";
    question.secondChoice = "3/4";
    question.cancel = translate ("CANCEL");
    return question;
}

} // namespace tk
