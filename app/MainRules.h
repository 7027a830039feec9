#pragma once

#include "core/Analysis.h"
#include "export/ClipSpec.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

/** The decisions of the main window that need no window: texts, routing of opened and dropped files,
    stored levels, the start size. Pure functions; safe from any thread. */
namespace tk
{

//==============================================================================
/** One text of the status line and its colour. */
struct StatusLine
{
    juce::String text;
    juce::Colour colour;

    bool operator== (const StatusLine&) const = default;
};

/** One FLIGHT DATA row: its value, a shorter value for a narrow row (empty: none) and the colour. */
struct FlightRow
{
    juce::String value { "-" };
    juce::String shortValue;
    juce::Colour colour { 0xffece6da };

    bool operator== (const FlightRow&) const = default;
};

/** The colours of the status line and what they mean. */
namespace statusColours
{
    inline const juce::Colour info      { 0xff8f939a };  ///< dim grey: information
    inline const juce::Colour working   { 0xffffb347 };  ///< amber: work under way, cautions
    inline const juce::Colour hint      { 0xffffc65c };  ///< light amber: hints that need a look
    inline const juce::Colour pointing  { 0xffff8c1a };  ///< orange: a spot or straying markers
    inline const juce::Colour failure   { 0xffff3b30 };  ///< red
    inline const juce::Colour success   { 0xff8fe07a };  ///< green
}

//==============================================================================
/** The time of the readouts: minutes, a colon and the seconds with one decimal, padded to four
    characters ("0:00.0", "1:05.5", "10:00.0"). Negative times and NaN read as 0. The time is
    rounded to a tenth first, so 59.97 s reads 1:00.0 and never 0:60.0. */
[[nodiscard]] juce::String timeText (double seconds);

/** The status line after a track was installed: a speech, loose timing, all clear or spots to check,
    translated, with the tempo and times in two decimals. */
[[nodiscard]] StatusLine summaryText (const Analysis& analysis);

/** The five FLIGHT DATA rows (TYPE, DRIFT, THE 1, MARKERS, CHECK), translated; every value "-"
    without a track. The marker count follows the spacing and the file length. */
[[nodiscard]] std::array<FlightRow, 5> flightRows (const Analysis* analysis, MarkerSpacing spacing);

/** The tempo drift of a grid: the smallest and largest tempo over windows of 4 bars stepping 2
    bars from the first 1; empty when no window fits. */
[[nodiscard]] std::optional<juce::Range<double>> driftRange (const Grid& grid);

//==============================================================================
/** Where opened or dropped paths go. */
enum class FileRoute
{
    nothing,     ///< nothing given
    analyse,     ///< one file: straight into the analysis
    folderScan   ///< a folder or several paths: to the batch
};

/** Dropped paths, and the choice of the open dialog: exactly one path that is not an existing folder is analysed (a missing file
    counts as a file, so the analysis reports it); any other non-empty drop goes to the folder scan. */
[[nodiscard]] FileRoute routeDrop (const juce::StringArray& paths);

/** Where the open dialog starts: the folder stored as the last one used when it still exists, else
    the user's Music folder, else the home folder. */
[[nodiscard]] juce::File chooserStartFolder (const juce::String& lastFolder);

/** The folder to remember after files or folders were chosen: the one the first of them lies in;
    empty when nothing was chosen. */
[[nodiscard]] juce::String folderToRemember (const juce::Array<juce::File>& results);

/** Whether the window accepts a drag: as soon as one path is an existing folder or has an extension
    the shared audio-format manager reads (ignoring case). */
[[nodiscard]] bool acceptsFileDrag (const juce::StringArray& paths);

/** The file a command line names, when it is an existing file that is not a folder; one pair of
    surrounding quotes and white space are removed first. Otherwise an empty optional: relative
    paths, folders, missing files and empty lines open nothing. */
[[nodiscard]] std::optional<juce::File> commandLineFile (const juce::String& commandLine);

/** The files a command line names, in their order, for a start with several files (dragged onto
    the program or opened with it as a selection): the whole line when it names one file
    (commandLineFile); otherwise each argument (split at spaces outside double quotes, then
    unquoted) that is an existing absolute file, once each. Folders, missing files and relative
    paths are left out, as for a single path. */
[[nodiscard]] juce::StringArray commandLineFiles (const juce::String& commandLine);

//==============================================================================
/** A stored level: the text of `key` trimmed and read whole as a finite number, clamped to 0..1;
    the default for an absent, empty or unreadable text. */
[[nodiscard]] double readLevel (const juce::PropertySet& settings, const juce::String& key, double defaultLevel);

/** The main window's start size for a display's user area: 980..1180 wide and 640..780 high,
    40 px less than the area (and 30 px more taken off the height for the title bar). */
[[nodiscard]] juce::Point<int> windowStartSize (juce::Rectangle<int> userArea);

/** The cover of the analysis animation: the union of the drop zone and the overview, either
    alone when the other is empty. */
[[nodiscard]] juce::Rectangle<int> hyperspaceBounds (juce::Rectangle<int> waveArea, juce::Rectangle<int> overview);

} // namespace tk
