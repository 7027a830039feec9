#pragma once

#include "core/Analysis.h"
#include "export/ClipSpec.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The batch window's rules as free functions: track states, row texts, the count and progress
    line, the status messages and the control mappings. No state and no locks; every function that
    returns a text translates it for the current language, so call them where the text is needed.
    Any thread, though the panel calls them on the message thread (and on its worker for
    stateAfterAnalysis). */
namespace tk
{

//==============================================================================
/** One track of the batch, held by value in the panel's list. */
struct BatchItem
{
    enum State : int32_t
    {
        waiting = 0,
        warping = 1,
        warped = 2,   ///< no error text and at least 2 beats
        failed = 3    ///< an error text, or fewer than 2 beats
    };

    juce::String path;      ///< full path, as it was handed in
    Analysis analysis;      ///< without samples and activations; default until the track is warped
    int32_t state = waiting;
};

/** The most tracks one batch holds. */
inline constexpr int batchMaxTracks = 1000;

/** The lowest and highest tempo the batch accepts for a set or for ALL AT, in BPM (both included). */
inline constexpr double batchLowestTempo = 40.0;
inline constexpr double batchHighestTempo = 250.0;

/** warped when the analysis has no error text and at least 2 beats, else failed. */
[[nodiscard]] BatchItem::State stateAfterAnalysis (const Analysis& analysis) noexcept;

/** A track the export and Live Set jobs can use: no error text and at least 2 beats (speech included). */
[[nodiscard]] bool isUsableBatchTrack (const Analysis& analysis) noexcept;

/** A warped full track (grid type 0) with a spot to check or a 1 that is not sure. */
[[nodiscard]] bool needsCheck (const Analysis& analysis) noexcept;

/** 40 <= bpm <= 250; false for NaN. */
[[nodiscard]] bool isBatchTempoInRange (double bpm) noexcept;

//==============================================================================
/** What one row of the track list shows. */
struct BatchRow
{
    juce::String name, tempo, one, check;
    juce::Colour nameColour, oneColour, checkColour;
    bool failed = false;        ///< only the name and the check text (the reason) are drawn
    bool waltzBadge = false;    ///< a warped track that counts in 3 (speech excluded)
};

/** The texts and colours of an item's row. */
[[nodiscard]] BatchRow batchRowFor (const BatchItem& item);

/** The first sentence of a text: up to and with the first ". ", "! ", "? " or a Chinese or Japanese
    full stop that more text follows; the whole text when it has one sentence. */
[[nodiscard]] juce::String firstSentence (const juce::String& text);

/** A failure reason for a narrow place: the text when fits says it fits whole, else its first
    sentence (the rest of a long reason is advice, which the batch report keeps). */
[[nodiscard]] juce::String reasonToFit (const juce::String& text, const std::function<bool (const juce::String&)>& fits);

/** The track name of a path: the file name without its extension, where a leading dot (".wav")
    is part of the name. Absolute and relative paths alike. */
[[nodiscard]] juce::String trackNameFromPath (const juce::String& path);

//==============================================================================
/** The item counts the count line, the progress bar and the buttons read. */
struct BatchCounts
{
    int waiting = 0, warping = 0, warped = 0, failed = 0;
    int toCheck = 0;        ///< warped tracks that need a listen (needsCheck)
    bool usable = false;    ///< a warped track with no error text and at least 2 beats
    bool waltz = false;     ///< such a track that is not speech and counts in 3

    [[nodiscard]] int total() const noexcept { return waiting + warping + warped + failed; }
    [[nodiscard]] int done() const noexcept { return warped + failed; }
    [[nodiscard]] bool isBusy() const noexcept { return waiting + warping > 0; }
};

[[nodiscard]] BatchCounts countBatch (const std::vector<BatchItem>& items);

/** The jobs the panel runs, one at a time. */
enum class BatchJob : int32_t
{
    none = 0,
    warping = 1,
    savingLiveSet = 2,
    exporting = 3
};

/** What the count line and the progress bar read from a running or finished job. */
struct BatchJobState
{
    BatchJob kind = BatchJob::none;
    int index = 0;                  ///< as the job's progress callback reported it
    int count = 0;                  ///< tracks handed to an export or Live Set job
    double progress = 0.0;          ///< 0..1 of the track being warped or exported
    double secondsPerTrack = 6.0;   ///< smoothed warping time of one track
};

/** The title's count: "1 TRACK" or "%1 TRACKS". */
[[nodiscard]] juce::String trackCountText (int tracks);

/** The time left while warping: (waiting + 1 - progress) x secondsPerTrack seconds, under a minute
    or in whole minutes rounded up. */
[[nodiscard]] juce::String timeLeftText (int waiting, double progress, double secondsPerTrack);

/** The count line on the right of the title: progress while a job runs, the counts when idle. */
[[nodiscard]] juce::String batchStatusText (const BatchCounts& counts, const BatchJobState& job);

/** The filled share of the progress bar, 0..1. */
[[nodiscard]] double batchProgressFraction (const BatchCounts& counts, const BatchJobState& job) noexcept;

/** The smoothed time per track after a track took `seconds`: 30 % of the way from the old value. */
[[nodiscard]] double nextSecondsPerTrack (double secondsPerTrack, double seconds) noexcept;

//==============================================================================
/** A message for the panel's message line. */
struct BatchMessage
{
    juce::String text;
    juce::Colour colour;

    bool operator== (const BatchMessage&) const = default;
};

/** The message after adding files: `added` new tracks, `total` tracks now, `leftOut` files refused
    (by the gatherer or for the 1000-track limit). */
[[nodiscard]] BatchMessage addFilesMessage (int added, int total, int leftOut);

/** The message when every track has been warped or failed: all warped (green), how many warped
    and how many could not be read when some failed (amber), or none could be read (red). */
[[nodiscard]] BatchMessage warpingDoneMessage (const BatchCounts& counts);

/** The message after an export into the folder named folderName. */
[[nodiscard]] BatchMessage exportDoneMessage (const juce::String& folderName, int written, int leftOut, bool stopped);

/** The message after saving a Live Set: the error text when it failed, else the set's file name,
    the clips placed and the tracks left out. */
[[nodiscard]] BatchMessage liveSetDoneMessage (const juce::String& error, const juce::String& fileName,
                                               int placed, int leftOut);

/** The text of the close question's message box. */
[[nodiscard]] juce::String closeQuestionText (int tracks, bool working);

//==============================================================================
/** A tempo as typed: every "," read as ".", then juce::String's number reading (leading blanks
    skipped, the longest number prefix, 0 when there is none). */
[[nodiscard]] double parseBatchTempo (const juce::String& text);

/** A proposed tempo rounded to hundredths: "128" for a whole number, else two decimals ("128.50"). */
[[nodiscard]] juce::String proposedTempoText (double bpm);

/** The GAP box: item ids 1..4 for 0, 4, 8 and 16 empty bars; anything else is 8 bars (id 3). */
[[nodiscard]] int gapIdForBars (int bars) noexcept;
[[nodiscard]] int gapBarsForId (int id) noexcept;

/** The MARKERS box: ids 1 every beat, 2 every bar, 3 every 8 bars; other ids are every beat. */
[[nodiscard]] int markersIdFor (MarkerSpacing spacing) noexcept;
[[nodiscard]] MarkerSpacing markerSpacingForId (int id) noexcept;

/** The child of parent called name, or when that exists the first free "name(2)", "name(3)"...;
    an empty File when no free name is found below "(10000)". */
[[nodiscard]] juce::File freeBatchFolder (const juce::File& parent, const juce::String& name);

/** A path equal to another ignoring letter case, as the batch and the main window compare tracks. */
[[nodiscard]] bool isSameTrackPath (const juce::String& a, const juce::String& b);

} // namespace tk
