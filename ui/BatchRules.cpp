/*
 * Turns batch data into what the window shows and holds the small rules around it: row texts and
 * colours, counts, header and message lines, box ids, tempo text and folder names. An analysis is
 * first sorted into warped or failed, batchRowFor then makes its row, and countBatch folds the
 * items into the counts that the status line, the progress bar and the closing message of a warp
 * run read. The functions keep no state between calls; texts come out in the language that
 * translate uses at that moment. Items are read by reference without locking, so the caller must
 * keep them from changing during a call.
 */
#include "ui/BatchRules.h"

#include "core/Translation.h"
#include "export/BatchLiveSet.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace tk
{

namespace
{
    namespace palette = space::palette;

    /** The separator between the parts of the count line and the title: two spaces, a middle dot, two spaces. */
    const juce::String separator = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";

    /** Two decimals; a value that rounds to zero reads "0.00", never "-0.00". */
    juce::String twoDecimals (double value)
    {
        // 0.005 is half of the last shown digit: -0.004 is replaced by plain 0, while -0.006 still
        // prints as "-0.01".
        return juce::String (std::abs (value) < 0.005 ? 0.0 : value, 2);
    }

    /** The-1 text: the time of the beat at the first-1 index, or "-" when the index lies outside the beats. */
    juce::String oneTime (const Grid& grid)
    {
        // Both bounds are tested before the cast to size_t, so an index of -1 or an empty grid
        // can't reach the array. fillWarpedRow compares the result with "-", so that exact text
        // doubles as the sign for a missing 1.
        if (grid.firstOne < 0 || grid.firstOne >= grid.numBeats())
            return "-";
        return twoDecimals (grid.beats[(size_t) grid.firstOne]);
    }

    // Overwrites just the fields that differ from the defaults batchRowFor has set, so it relies
    // on those being in place: each early return leaves the remaining fields as they were.
    void fillWarpedRow (const Grid& grid, BatchRow& row)
    {
        // Speech has no usable grid to show, so tempo and 1 keep their "-" and no waltz badge is
        // set.
        if (grid.type == 2)
        {
            row.check = translate ("speech, Warp off");
            row.checkColour = palette::lightAmber;
            return;
        }

        row.tempo = twoDecimals (grid.tempo);
        row.waltzBadge = grid.beatsPerBar == 3;
        const auto time = oneTime (grid);

        // Vocals return before the spots and the doubt about the 1 are looked at, which matches
        // needsCheck: it counts tracks of type 0 alone.
        if (grid.type == 1)
        {
            row.one = time == "-" ? time : translate ("%1 s", time);
            row.check = grid.looseTiming ? translate ("vocal, loose") : translate ("vocal");
            row.checkColour = palette::lightAmber;
            return;
        }

        // The missing time is tested first, so a row can't read "- s, not sure"; its colour stays
        // the default cream.
        if (time == "-")
            row.one = time;
        else if (grid.oneNotSure())
        {
            row.one = translate ("%1 s, not sure", time);
            row.oneColour = palette::orange;
        }
        else
        {
            row.one = translate ("%1 s", time);
        }

        const auto spots = grid.spots.size();
        if (spots == 0)
        {
            row.check = translate ("all clear");
            row.checkColour = palette::green;
            return;
        }
        row.check = spots == 1 ? translate ("1 spot") : translate ("%1 spots", juce::String ((int) spots));
        row.checkColour = palette::orange;
    }
}

//==============================================================================
BatchItem::State stateAfterAnalysis (const Analysis& analysis) noexcept
{
    // A run that ends without an error but with fewer than two beats is failed too; its row then
    // reads "no beat found", because there is no error text to show.
    return isUsableBatchTrack (analysis) ? BatchItem::warped : BatchItem::failed;
}

bool isUsableBatchTrack (const Analysis& analysis) noexcept
{
    // Two beats are the fewest that enclose an interval, so a single beat gives no tempo to warp
    // by.
    return analysis.error.isEmpty() && analysis.grid.beats.size() >= 2;
}

bool needsCheck (const Analysis& analysis) noexcept
{
    // Either reason is enough: a track without spots still counts when its 1 is unsure.
    return analysis.grid.type == 0 && (! analysis.grid.spots.empty() || analysis.grid.oneNotSure());
}

bool isBatchTempoInRange (double bpm) noexcept
{
    // Both ends belong to the range, and NaN fails both comparisons, so it is out of range.
    return bpm >= batchLowestTempo && bpm <= batchHighestTempo;
}

//==============================================================================
BatchRow batchRowFor (const BatchItem& item)
{
    BatchRow row;
    row.name = trackNameFromPath (item.path);
    row.tempo = "-";
    row.one = "-";
    row.nameColour = palette::cream;
    row.oneColour = palette::cream;

    switch (item.state)
    {
        case BatchItem::waiting:
            row.nameColour = palette::dimGrey;
            row.check = translate ("waiting");
            row.checkColour = palette::dimGrey;
            break;

        case BatchItem::warping:
            row.check = translate ("warping...");
            row.checkColour = palette::amber;
            break;

        case BatchItem::warped:
            fillWarpedRow (item.analysis.grid, row);
            break;

        // An unknown state shares the failed branch, as it does in countBatch, so the row and the
        // counts agree.
        case BatchItem::failed:
        default:
            row.failed = true;
            row.nameColour = palette::dimGrey;
            row.check = item.analysis.error.isNotEmpty() ? item.analysis.errorInCurrentLanguage() : translate ("no beat found");
            row.checkColour = palette::red;
            break;
    }
    return row;
}

juce::String firstSentence (const juce::String& text)
{
    // Stops one short of the end so that text[i + 1] exists; a mark in the last place needs no
    // cut, since the whole text is returned anyway.
    for (int i = 0; i < text.length() - 1; ++i)
    {
        const auto c = text[i];
        // The ideographic full stop ends a sentence by itself, as no space follows it in running
        // text. The other marks need a space after them, so "song.mp3" or "3.5" is not cut.
        const bool fullStop = c == 0x3002 || ((c == '.' || c == '!' || c == '?') && text[i + 1] == ' ');
        // Trailing blanks don't count as a second sentence. "No file. Try again." is cut at index
        // 7 and gives "No file."
        if (fullStop && text.substring (i + 1).trim().isNotEmpty())
            return text.substring (0, i + 1);
    }
    return text;
}

juce::String reasonToFit (const juce::String& text, const std::function<bool (const juce::String&)>& fits)
{
    // Without a measuring function the text stays whole. The shortened text is not measured again,
    // so it may still be too wide for the caller's space.
    return fits == nullptr || fits (text) ? text : firstSentence (text);
}

juce::String trackNameFromPath (const juce::String& path)
{
    // The last separator of either kind, so a path handed in from another system still shows its name.
    const int slash = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // With no separator slash is -1, and the name starts at 0.
    const auto name = path.substring (slash + 1);
    const int dot = name.lastIndexOfChar ('.');
    // Just the last extension goes: "a.b.wav" becomes "a.b". A dot in first place is kept, so
    // ".wav" doesn't turn into an empty name.
    return dot > 0 ? name.substring (0, dot) : name;
}

//==============================================================================
BatchCounts countBatch (const std::vector<BatchItem>& items)
{
    BatchCounts counts;
    for (const auto& item : items)
    {
        switch (item.state)
        {
            case BatchItem::waiting: ++counts.waiting; break;
            case BatchItem::warping: ++counts.warping; break;
            case BatchItem::warped:
            {
                ++counts.warped;
                const auto& a = item.analysis;
                if (needsCheck (a))
                    ++counts.toCheck;
                // Usability is tested again on the analysis itself, so the two flags rest on its
                // beats and error and not on the state alone.
                if (isUsableBatchTrack (a))
                {
                    counts.usable = true;
                    // Speech is left out here just as its row gets no waltz badge.
                    if (a.grid.type != 2 && a.grid.beatsPerBar == 3)
                        counts.waltz = true;
                }
                break;
            }
            case BatchItem::failed:
            default:
                ++counts.failed;
                break;
        }
    }
    return counts;
}

juce::String trackCountText (int tracks)
{
    return tracks == 1 ? translate ("1 TRACK") : translate ("%1 TRACKS", juce::String (tracks));
}

juce::String timeLeftText (int waiting, double progress, double secondsPerTrack)
{
    // The extra 1.0 stands for the track in work, of which the progress is already done. With 20
    // waiting, progress 0.5 and 6 s per track, 20.5 x 6 = 123 s, which rounds up to 3 minutes.
    const double seconds = ((double) waiting + 1.0 - progress) * secondsPerTrack;
    // Written as a negation so that NaN also lands here instead of reaching the cast to an integer
    // below.
    if (! (seconds >= 60.0))
        return translate ("UNDER A MINUTE LEFT");
    const auto minutes = (juce::int64) std::ceil (seconds / 60.0);
    return translate ("ABOUT %1 MIN LEFT", juce::String (minutes));
}

juce::String batchStatusText (const BatchCounts& counts, const BatchJobState& job)
{
    switch (job.kind)
    {
        case BatchJob::warping:
        {
            // Between two tracks nothing is warping; the count never runs past the batch.
            const int current = std::min (counts.done() + 1, counts.total());
            return translate ("WARPING %1 OF %2", juce::String (current), juce::String (counts.total()))
                   + separator + timeLeftText (counts.waiting, job.progress, job.secondsPerTrack);
        }

        case BatchJob::savingLiveSet:
            // The index is shown as it stands, without the + 1 that exporting adds.
            return translate ("SAVING THE LIVE SET: %1 OF %2", juce::String (job.index), juce::String (job.count));

        case BatchJob::exporting:
            // The index counts from 0, so index 9 of 10 reads 10; the cap keeps index 10 from
            // reading 11.
            return translate ("EXPORTING %1 OF %2", juce::String (std::min (job.index + 1, job.count)),
                              juce::String (job.count));

        case BatchJob::none:
            break;
    }

    // The warped part stands even at 0, the others appear when they have something to tell. Tracks
    // to check are among the warped ones, so the parts don't add up to the total.
    juce::StringArray parts { translate ("%1 WARPED", juce::String (counts.warped)) };
    if (counts.toCheck > 0)
        parts.add (translate ("%1 TO CHECK", juce::String (counts.toCheck)));
    if (counts.failed > 0)
        parts.add (translate ("%1 NOT READ", juce::String (counts.failed)));
    if (counts.waiting > 0)
        parts.add (translate ("%1 WAITING", juce::String (counts.waiting)));
    return parts.joinIntoString (separator);
}

double batchProgressFraction (const BatchCounts& counts, const BatchJobState& job) noexcept
{
    double f = 0.0;
    const int total = counts.total();
    // With 3 of 10 tracks done and the next one half warped this gives 0.35. Saving has no
    // progress within a track, so its bar moves in whole steps.
    if (job.kind == BatchJob::warping && total > 0)
        f = ((double) counts.done() + job.progress) / (double) total;
    else if (job.kind == BatchJob::exporting && job.count > 0)
        f = ((double) job.index + job.progress) / (double) job.count;
    else if (job.kind == BatchJob::savingLiveSet && job.count > 0)
        f = (double) job.index / (double) job.count;
    else if (total > 0)
        f = (double) counts.done() / (double) total;

    // The finite test must come first, because clamp would let NaN through.
    return std::isfinite (f) ? std::clamp (f, 0.0, 1.0) : 0.0;
}

double nextSecondsPerTrack (double secondsPerTrack, double seconds) noexcept
{
    // A running average, so one odd track moves the time estimate by less than a third: from 6.0,
    // a track of 10 s leads to 7.2.
    return 0.3 * seconds + 0.7 * secondsPerTrack;
}

//==============================================================================
BatchMessage addFilesMessage (int added, int total, int leftOut)
{
    const auto setLimit = juce::String (batchLiveSetMaxClips);

    // Files left out take precedence over the other messages, even when nothing was added.
    if (leftOut > 0)
    {
        auto text = translate ("A batch takes up to %1 tracks: %2 were left out.", juce::String (batchMaxTracks),
                               juce::String (leftOut));
        if (total > batchLiveSetMaxClips)
            text << " " << translate ("A Live Set takes up to %1 tracks. Export audio files, or warp fewer at once.",
                                      setLimit);
        return { text, palette::lightAmber };
    }

    if (added <= 0)
        return { translate ("Those tracks are in the batch already."), palette::dimGrey };

    if (total > batchLiveSetMaxClips)
        return { translate ("%1 tracks in the batch: a Live Set takes up to %2. For one set, drop fewer at once; "
                            "EXPORT ALL takes them all.",
                            juce::String (total), setLimit),
                 palette::lightAmber };

    return { added == 1 ? translate ("1 track added.") : translate ("%1 tracks added.", juce::String (added)),
             palette::dimGrey };
}

BatchMessage warpingDoneMessage (const BatchCounts& counts)
{
    // The counts span the whole batch, so tracks warped in an earlier run keep this message away.
    if (! counts.usable)
        return { translate ("None of these tracks could be read: the list says why."), palette::red };
    if (counts.failed > 0)
        return { translate ("%1 warped, %2 could not be read (the list says why). Listen to the orange ones first, "
                            "then save or export.",
                            juce::String (counts.warped), juce::String (counts.failed)),
                 palette::lightAmber };
    return { translate ("All warped. Listen to the orange ones first (double-click opens a track), then save or export."),
             palette::green };
}

BatchMessage exportDoneMessage (const juce::String& folderName, int written, int leftOut, bool stopped)
{
    juce::String text;
    if (stopped)
        text = translate ("Stopped: %1 files in %2.", juce::String (written), folderName);
    else if (written == 1)
        text = translate ("Exported 1 file to %1.", folderName);
    else
        text = translate ("Exported %1 files to %2.", juce::String (written), folderName);

    // A stopped run doesn't mention the files left out, though they still affect the colour below.
    if (! stopped && leftOut > 0)
        text << " " << translate ("%1 left out: see the report in that folder.", juce::String (leftOut));

    // Nothing written is red whatever the reason, a stop included.
    const auto colour = written <= 0 ? palette::red : (leftOut > 0 ? palette::lightAmber : palette::green);
    return { text, colour };
}

BatchMessage liveSetDoneMessage (const juce::String& error, const juce::String& fileName, int placed, int leftOut)
{
    if (error.isNotEmpty())
        return { error, palette::red };

    auto text = placed == 1 ? translate ("Saved %1 with 1 track: open it in Live.", fileName)
                            : translate ("Saved %1 with %2 tracks: open it in Live.", fileName, juce::String (placed));
    if (leftOut > 0)
        text << " " << translate ("%1 left out: see the report next to it.", juce::String (leftOut));
    return { text, leftOut > 0 ? palette::lightAmber : palette::green };
}

juce::String closeQuestionText (int tracks, bool working)
{
    auto text = tracks == 1
                    ? translate ("The track in it is forgotten (the file itself stays where it is).")
                    : translate ("The %1 tracks in it are forgotten (the files themselves stay where they are).",
                                 juce::String (tracks));
    if (working)
        text = translate ("Tiklo is still working on it: closing stops that.") + "\n\n" + text;
    return text;
}

//==============================================================================
double parseBatchTempo (const juce::String& text)
{
    // A decimal comma is accepted: "128,5" gives 128.5. Text that doesn't start with a number
    // gives 0, and the range is tested separately by isBatchTempoInRange.
    return text.replaceCharacter (',', '.').getDoubleValue();
}

juce::String proposedTempoText (double bpm)
{
    // Rounding to hundredths comes before the whole-number test, so 127.999 reads "128", while
    // 127.5 reads "127.50". The small tolerance absorbs what the division leaves behind.
    const double t = std::round (bpm * 100.0) / 100.0;
    if (std::abs (t - std::round (t)) < 1.0e-9)
        return juce::String ((juce::int64) std::round (t));
    return twoDecimals (t);
}

int gapIdForBars (int bars) noexcept
{
    // Ids start at 1 because a JUCE combo box keeps 0 for nothing selected. A bar count without an
    // item of its own maps to id 3, which gapBarsForId reads back as 8 bars.
    switch (bars)
    {
        case 0:  return 1;
        case 4:  return 2;
        case 16: return 4;
        default: return 3;
    }
}

int gapBarsForId (int id) noexcept
{
    // Must stay the inverse of gapIdForBars. Id 0, an empty box, falls to 8 bars.
    switch (id)
    {
        case 1:  return 0;
        case 2:  return 4;
        case 4:  return 16;
        default: return 8;
    }
}

int markersIdFor (MarkerSpacing spacing) noexcept
{
    switch (spacing)
    {
        case MarkerSpacing::everyBar:   return 2;
        case MarkerSpacing::every8Bars: return 3;
        case MarkerSpacing::everyBeat:  return 1;
    }
    // Reached just by a value outside the enum; it gives the same id as everyBeat, the fallback of
    // markerSpacingForId too.
    return 1;
}

MarkerSpacing markerSpacingForId (int id) noexcept
{
    switch (id)
    {
        case 2:  return MarkerSpacing::everyBar;
        case 3:  return MarkerSpacing::every8Bars;
        default: return MarkerSpacing::everyBeat;
    }
}

juce::File freeBatchFolder (const juce::File& parent, const juce::String& name)
{
    auto candidate = parent.getChildFile (name);
    // Tries name, name(2), name(3) and so on up to name(9999), and gives back an empty File when
    // all are taken, which the caller must test for. A plain file of that name blocks it as well
    // as a folder. Nothing is created here, so the name is free just at the moment of the test.
    for (int n = 2; candidate.exists(); ++n)
    {
        if (n >= 10000)
            return {};
        candidate = parent.getChildFile (name + "(" + juce::String (n) + ")");
    }
    return candidate;
}

bool isSameTrackPath (const juce::String& a, const juce::String& b)
{
    // Compares the spelling alone: the same file written with other separators or through a link
    // counts as another track.
    return a.equalsIgnoreCase (b);
}

} // namespace tk
