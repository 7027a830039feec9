/*
 * Turns an analysis into readout texts and colours, sorts paths into files and folders, and works
 * out stored levels and window sizes. summaryText and flightRows format tempo and times with the
 * same two-decimal helper, and flightRows takes its drift from driftRange. routeDrop and
 * acceptsFileDrag share one folder test, and commandLineFiles leaves the judgement of each path to
 * commandLineFile. No state is kept here between calls, but the path functions ask the disk, so
 * their answer holds for that moment only.
 */
#include "app/MainRules.h"

#include "analysis/AnalyseFile.h"
#include "core/Translation.h"

#include <charconv>
#include <cmath>

namespace tk
{
namespace
{
    /** Two decimals; a value that rounds to zero reads 0.00, never -0.00. */
    juce::String twoDecimals (double value) { return juce::String (std::abs (value) < 0.005 ? 0.0 : value, 2); }

    // The absolute test comes first because juce::File expects a full path: it asserts on a
    // relative one in debug builds and resolves it against the working directory.
    bool isExistingFolder (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
    }
} // namespace

//==============================================================================
juce::String timeText (double seconds)
{
    // llround has no defined result for NaN or infinity, so both become 0 first. For example,
    // 65.46 s gives 655 tenths, so 1 minute and 55 tenths, which are padded to "05.5" and read
    // 1:05.5.
    const double t = std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0;
    const auto tenths = (int64_t) std::llround (t * 10.0);
    const auto minutes = tenths / 600;
    const auto restTenths = tenths - minutes * 600;
    const auto secondsText = juce::String ((double) restTenths / 10.0, 1).paddedLeft ('0', 4);
    return juce::String (minutes) + ":" + secondsText;
}

// The order of the cases matters: a loosely timed track that also has spots gets the loose-timing
// text, and its spots are not mentioned.
StatusLine summaryText (const Analysis& analysis)
{
    const auto& grid = analysis.grid;
    const auto tempo = twoDecimals (grid.tempo);

    if (grid.type == 2)
        return { translate ("A speech: no steady beat. Warp off, first word on the 1."), statusColours::hint };

    if (grid.looseTiming)
        return { translate ("Warped at %1 BPM, but the timing is loose: some parts drift off the beat. Check them in Live.", tempo),
                 statusColours::hint };

    if (grid.spots.empty())
    {
        const auto one = grid.firstOneInFile();
        return { translate ("Warped: %1 BPM, the 1 at %2 s.", tempo, twoDecimals (one)), statusColours::success };
    }

    const auto n = (int) grid.spots.size();
    const auto spots = n == 1 ? translate ("1 spot") : translate ("%1 spots", juce::String (n));
    return { translate ("Warped: %1 BPM. Tiklo is less sure of %2: listen there first (CHECK > NEXT).", tempo, spots),
             statusColours::hint };
}

std::optional<juce::Range<double>> driftRange (const Grid& grid)
{
    const int bar = grid.meter();
    std::optional<juce::Range<double>> range;
    // Each window spans 4 bars and needs the beat at its far end. With 4 beats per bar, first 1 at
    // beat 2 and 40 beats, windows start at 2, 10 and 18; one at 26 would need beat 42. A window
    // of 8 s gives 4 * 4 * 60 / 8 = 120 BPM. A negative first 1 starts at beat 0.
    for (int i = std::max (0, grid.firstOne); i + 4 * bar < grid.numBeats(); i += 2 * bar)
    {
        const double span = grid.beats[(size_t) (i + 4 * bar)] - grid.beats[(size_t) i];
        // Beats that don't advance would give an infinite or negative tempo, so such a window is
        // left out.
        if (span <= 0.0)
            continue;
        const double bpm = 4.0 * bar * 60.0 / span;
        range = range ? range->getUnionWith (bpm) : juce::Range<double> (bpm, bpm);
    }
    return range;
}

std::array<FlightRow, 5> flightRows (const Analysis* analysis, MarkerSpacing spacing)
{
    std::array<FlightRow, 5> rows {};
    if (analysis == nullptr)
        return rows;

    const auto& grid = analysis->grid;
    const juce::Colour cream { 0xffece6da }, amber { 0xffffb347 };
    const bool isSpeech = grid.type == 2;

    rows[0] = { translate (grid.type == 1 ? "VOCAL" : isSpeech ? "SPEECH" : "FULL TRACK"),
                grid.type == 0 ? translate ("TRACK") : juce::String(), amber };

    if (isSpeech)
    {
        // A speech returns early, so its last row keeps the default "-".
        rows[1] = { translate ("no steady beat"), {}, cream };
        rows[2] = { translate ("first word at %1 s", twoDecimals (grid.firstSound)), {}, cream };
        rows[3] = { translate ("Warp off"), {}, cream };
        return rows;
    }

    // A vocal reads steady whatever its drift, unless its timing is loose. For other tracks 119.8
    // to 120.3 BPM is still steady (0.5), while 119.5 to 120.5 is written out as a range.
    if (grid.looseTiming)
        rows[1] = { translate ("loose timing"), {}, statusColours::hint };
    else if (const auto drift = driftRange (grid); grid.type == 1 || ! drift || drift->getLength() < 0.6)
        rows[1] = { translate ("steady"), {}, cream };
    else
        rows[1] = { translate ("%1  to  %2", juce::String (drift->getStart(), 1), juce::String (drift->getEnd(), 1)), {}, cream };

    // A first 1 outside the beats leaves this row at "-". An unsure 1 is reported ahead of any set
    // by hand.
    if (juce::isPositiveAndBelow (grid.firstOne, grid.numBeats()))
    {
        const auto one = twoDecimals (grid.firstOneInFile());
        const auto setOnes = grid.countSetOnes();
        if (grid.oneNotSure())
            rows[2] = { translate ("at %1 s, not sure", one), {}, statusColours::pointing };
        else if (setOnes > 0)
            rows[2] = { translate ("at %1 s, +%2 by hand", one, juce::String (setOnes)),
                        translate ("%1 s (+%2)", one, juce::String (setOnes)), statusColours::success };
        else
            rows[2] = { translate ("at %1 s", one), {}, cream };
    }

    // A sample rate of 0 gives length 0 instead of a division by zero.
    const auto length = analysis->sampleRate > 0.0 ? (double) analysis->lengthInSamples / analysis->sampleRate : 0.0;
    const auto markers = chooseWarpMarkers (grid, spacing, length);
    const auto count = juce::String ((int) markers.size());
    const auto moved = grid.countMoved();
    rows[3] = moved > 0 ? FlightRow { translate ("%1, %2 by hand", count, juce::String (moved)),
                                      count + " (" + juce::String (moved) + ")", statusColours::success }
                        : FlightRow { count, {}, cream };
    // Runs after the row is filled, so straying markers turn it orange even when moved ones had
    // made it green; the text stays.
    if (markerDeviation (grid, markers, length) > 0.02)
        rows[3].colour = statusColours::pointing;

    if (grid.type == 0)
    {
        const auto n = (int) grid.spots.size();
        rows[4] = n == 0 ? FlightRow { translate ("all clear"), {}, statusColours::success }
                         : FlightRow { n == 1 ? translate ("1 spot") : translate ("%1 spots", juce::String (n)), {},
                                       statusColours::pointing };
    }
    return rows;
}

//==============================================================================
FileRoute routeDrop (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return FileRoute::nothing;
    if (paths.size() == 1 && ! isExistingFolder (paths[0]))
        return FileRoute::analyse;
    return FileRoute::folderScan;
}

juce::File chooserStartFolder (const juce::String& lastFolder)
{
    if (juce::File::isAbsolutePath (lastFolder) && juce::File (lastFolder).isDirectory())
        return juce::File (lastFolder);

    if (const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory); music.isDirectory())
        return music;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::String folderToRemember (const juce::Array<juce::File>& results)
{
    return results.isEmpty() ? juce::String() : results.getReference (0).getParentDirectory().getFullPathName();
}

bool acceptsFileDrag (const juce::StringArray& paths)
{
    auto& formats = getFormatManager();
    for (const auto& path : paths)
    {
        if (isExistingFolder (path))
            return true;

        // Only the extension is looked at and the file is not opened, so a missing or damaged file
        // is accepted here. createFileWithoutCheckingPath allows any text without the File
        // constructor's assertion.
        const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension();
        if (extension.isNotEmpty() && formats.findFormatForFileExtension (extension) != nullptr)
            return true;
    }
    return false;
}

std::optional<juce::File> commandLineFile (const juce::String& commandLine)
{
    auto text = commandLine;
    // Quotes come off before the trim, so blanks just inside them go too.
    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
        text = text.unquoted();
    text = text.trim();

    if (text.isEmpty() || ! juce::File::isAbsolutePath (text))
        return std::nullopt;

    const juce::File file (text);
    if (! file.existsAsFile())
        return std::nullopt;
    return file;
}

juce::StringArray commandLineFiles (const juce::String& commandLine)
{
    // The whole line is tried first because an unquoted path with spaces would be torn apart by
    // the split below.
    if (const auto file = commandLineFile (commandLine))
        return { file->getFullPathName() };

    juce::StringArray arguments;
    // The tokens keep their quotes, which commandLineFile removes. Repeated blanks yield empty
    // tokens, which it rejects.
    arguments.addTokens (commandLine, " \t", "\"");

    juce::StringArray files;
    for (const auto& argument : arguments)
        if (const auto file = commandLineFile (argument.trim()))
            files.addIfNotAlreadyThere (file->getFullPathName());
    return files;
}

//==============================================================================
double readLevel (const juce::PropertySet& settings, const juce::String& key, double defaultLevel)
{
    const auto text = settings.getValue (key).trim().toStdString();
    if (text.empty())
        return defaultLevel;

    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars (text.data(), end, value);
    // Requiring ptr to reach the end refuses text such as "0.5x". from_chars also reads "nan" and
    // "inf", hence the finite test; a finite 1.7 is clamped to 1.
    if (ec != std::errc() || ptr != end || ! std::isfinite (value))
        return defaultLevel;
    return juce::jlimit (0.0, 1.0, value);
}

juce::Point<int> windowStartSize (juce::Rectangle<int> userArea)
{
    // A 1280 x 720 area gives 1180 x 650 (720 - 40 - 30). The minimum wins on a small display:
    // 1000 x 600 gives 980 x 640, which is higher than the area.
    const int w = userArea.getWidth(), h = userArea.getHeight();
    return { std::max (980, std::min (1180, std::max (0, w - 40))),
             std::max (640, std::min (780, std::max (0, h - 40) - 30)) };
}

juce::Rectangle<int> hyperspaceBounds (juce::Rectangle<int> waveArea, juce::Rectangle<int> overview)
{
    if (overview.isEmpty())
        return waveArea;
    if (waveArea.isEmpty())
        return overview;
    return waveArea.getUnion (overview);
}

} // namespace tk
