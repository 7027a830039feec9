/*
 * Exports a list of analysed tracks to audio files and writes a tab-separated report about them.
 * Each track is checked first; one that passes gets a free file name and is rendered, and its
 * outcome goes into a list of texts that runs parallel to the tracks. The report pairs the two
 * lists by index, turns them into text, encodes that and moves the finished file into place. An
 * export report reads the result texts back as file names, so it has to be built from the
 * unchanged list and the folder the files went to.
 */
#include "export/BatchExport.h"

#include "core/Replacing.h"
#include "core/Translation.h"
#include "export/ExportRules.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace tk
{

namespace
{
    // Uses to_chars because it ignores the locale: the decimal sign is a point on every system. A
    // value too long for the buffer gives an empty string.
    juce::String fixed (double value, int decimals)
    {
        char text[64];
        const auto written = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, decimals);
        // to_chars writes no terminating zero, so the length has to be passed along.
        return written.ec == std::errc() ? juce::String (text, (size_t) (written.ptr - text)) : juce::String();
    }

    juce::String typeText (const Grid& grid)
    {
        juce::String text;
        switch (grid.type)
        {
            case 1:  text = translate ("vocal"); break;
            case 2:  text = translate ("speech"); break;
            default: text = translate ("full track"); break;
        }
        // Type 2 never shows a meter, even when its grid has three beats to the bar.
        if (grid.type != 2 && grid.beatsPerBar == 3)
            text << ", 3/4";
        return text;
    }

    /** The reason a track can't be exported, or nothing when it can (then bpm is its tempo). */
    std::optional<juce::String> reasonToLeaveOut (const Analysis& track, const BatchExportOptions& options, double& bpm)
    {
        const auto& grid = track.grid;
        // The order matters: the grid is judged only when the analysis had no error, and bpm is
        // set only once the grid has a usable tempo.
        if (track.error.isNotEmpty())
            return translate ("left out: %1", track.error);
        if (grid.beats.size() < 2)
            return translate ("left out: %1", translate ("no beat found"));
        // Written as a negation so that a NaN tempo is turned away along with zero and negative
        // ones.
        if (grid.type == 2 || ! (grid.tempo > 0.0))
            return translate ("left out: a speech has no tempo to export at");

        const double own = grid.tempo;
        bpm = options.tempo > 0.0 ? options.tempo : track.tempoToHundredths();
        // The small margin keeps a tempo exactly at half or double from failing through rounding.
        const bool inRange = bpm >= own / 2.0 - 1.0e-6 && bpm <= own * 2.0 + 1.0e-6;
        // The change is measured against the track's own tempo: at 120 BPM, 100 gives 0.17 and
        // passes, while 150 gives 0.25 and is left out.
        if (! inRange || std::abs (bpm / own - 1.0) > 0.2)
            return translate ("left out: %1 BPM is more than 20 % away from its own %2 BPM", formatBpm (bpm), formatBpm (own));
        return std::nullopt;
    }

    std::unique_ptr<juce::OutputStream> openReportStream (const juce::File& file)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
        if (! stream->openedOk())
            return nullptr;
        // A JUCE file stream opens an existing file at its end, so without the rewind and the
        // truncate the new report would follow the old bytes.
        stream->setPosition (0);
        stream->truncate();
        return stream;
    }
}

//==============================================================================
int exportBatch (const std::vector<Analysis>& tracks, const juce::File& folder, const BatchExportOptions& options,
                 juce::StringArray& results, const BatchProgress& progress)
{
    results.clear();
    const auto count = (int) tracks.size();
    // Any value other than AIFF falls back to WAV.
    const auto format = options.format == (int32_t) audioexport::Format::aiff ? audioexport::Format::aiff
                                                                               : audioexport::Format::wav;
    int written = 0;

    for (int i = 0; i < count; ++i)
    {
        if (progress != nullptr && ! progress (i, count, 0.0))
            break;

        const auto& track = tracks[(size_t) i];
        double bpm = 0.0;
        if (const auto reason = reasonToLeaveOut (track, options, bpm))
        {
            // Each track that is passed over still adds its text, which keeps results[i] belonging
            // to tracks[i].
            results.add (*reason);
            continue;
        }

        auto target = folder.getChildFile (audioexport::fileName (juce::File::createFileWithoutCheckingPath (track.path), bpm,
                                                                  format == audioexport::Format::aiff));
        // Looked up just before each render, so two tracks that lead to the same name within one
        // batch get different files too.
        if (target.exists())
            target = target.getNonexistentSibling (true);

        // Only songs in 3 get an explicit meter; 0 leaves the others to their own grid. A
        // waltzMeter other than 3 counts as 4.
        const int meter = track.grid.beatsPerBar == 3 ? (options.waltzMeter == 3 ? 3 : 4) : 0;
        bool stopped = false;
        const auto trackProgress = [&] (double fraction)
        {
            // The flag stays set once a stop was asked for, and it tells a stop apart from a real
            // failure when render returns.
            if (progress != nullptr && ! progress (i, count, fraction))
                stopped = true;
            return ! stopped;
        };

        const auto result = audioexport::render (track, target, format, bpm, trackProgress, false, meter);
        // Tested before failed(), because a cancelled render also comes back as a failure and
        // would otherwise be listed as left out while the batch ran on.
        if (stopped)
        {
            results.add (translate ("Stopped."));
            break;
        }
        if (result.failed())
        {
            results.add (translate ("left out: %1", result.getErrorMessage()));
            continue;
        }

        results.add (target.getFileName());
        ++written;
    }

    return written;
}

//==============================================================================
juce::String quoteField (const juce::String& text)
{
    // A spreadsheet runs a cell starting with one of these as a formula, quoted or not.
    const bool looksLikeFormula = text.startsWithChar ('=') || text.startsWithChar ('+')
                               || text.startsWithChar ('-') || text.startsWithChar ('@');
    // For example, =a"b becomes "'=a""b".
    return "\"" + juce::String (looksLikeFormula ? "'" : "") + text.replace ("\"", "\"\"") + "\"";
}

juce::String batchSetName()
{
    // Hours and minutes are joined by a hyphen because Windows allows no colon in file names. Two
    // calls within the same minute give the same name.
    return "Tiklo Batch " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M");
}

juce::String batchReportText (const std::vector<Analysis>& tracks, const juce::StringArray& results,
                              const juce::File& reportFolder, int meter)
{
    juce::String text;
    text << translate ("Track") << "\t" << translate ("Type") << "\t" << translate ("Tempo") << "\t"
         << translate ("The 1") << "\t" << translate ("The 1 sure") << "\t" << translate ("CHECK spots") << "\t"
         << translate ("Result") << "\n";

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const auto& grid = track.grid;
        // A track without a usable grid keeps its dashes; one of type 2 shows its type and spots
        // but no tempo or 1.
        const bool hasGrid = track.error.isEmpty() && grid.beats.size() >= 2;
        const bool hasTempo = hasGrid && grid.type != 2;
        const juce::String dash ("-");

        juce::String type = dash, tempo = dash, one = dash, sure = dash, spots = dash;
        if (hasGrid)
        {
            type = typeText (grid);
            spots = juce::String ((int) grid.spots.size());
        }
        if (hasTempo)
        {
            tempo = fixed (grid.tempo, 2) + " BPM";
            // Clamped so that a firstOne outside the grid can't read past the beats; hasGrid has
            // already ensured there are some.
            const auto index = (size_t) juce::jlimit (0, grid.numBeats() - 1, grid.firstOne);
            // A first 1 that lies before the start of the file is shown as 0.000.
            one = translate ("%1 s", fixed (std::max (0.0, grid.beats[index]), 3));
            sure = translate (grid.oneNotSure() ? "no" : "yes");
        }

        // After a stopped batch there are fewer results than tracks; the remaining lines get an
        // empty result.
        auto result = (int) i < results.size() ? results[(int) i] : juce::String();
        if (meter != 0 && hasGrid && result.isNotEmpty())
        {
            const auto exported = reportFolder.getChildFile (result);
            // The result may be a reason instead of a file name. Such a text normally names no
            // existing file, and the parent check drops one whose slashes lead to another folder.
            if (exported.getParentDirectory() == reportFolder && exported.existsAsFile())
            {
                const auto odd = listOddBars (track, grid.beatsPerBar == 3 ? meter : 0, 0);
                if (! odd.empty())
                    result << " (" << translate ("odd bars: %1", oddBarsText (odd)) << ")";
            }
        }

        // Name and result can hold tabs or quotes and are therefore quoted; the other columns are
        // built from short texts and numbers.
        text << quoteField (juce::File::createFileWithoutCheckingPath (track.path).getFileName()) << "\t"
             << type << "\t" << tempo << "\t" << one << "\t" << sure << "\t" << spots << "\t"
             << quoteField (result) << "\n";
    }

    return text;
}

juce::MemoryBlock encodeReport (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // Low byte first, which is what the mark FF FE below announces.
    const auto put = [&out] (uint32_t unit) { out.writeByte ((char) (unit & 0xff)); out.writeByte ((char) (unit >> 8)); };

    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xfe);

    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // "a\nb" gains a carriage return, while "a\r\nb" passes through unchanged because previous
        // is remembered.
        if (c == '\n' && previous != '\r')
            put ('\r');

        const auto code = (uint32_t) c;
        // Characters beyond 16 bits need a surrogate pair: 0x1F3B5 less 0x10000 is 0xF3B5, which
        // gives 0xD83C and 0xDFB5.
        if (code > 0xffff)
        {
            put (0xd800 + ((code - 0x10000) >> 10));
            put (0xdc00 + ((code - 0x10000) & 0x3ff));
        }
        else
        {
            put (code);
        }
        previous = c;
    }

    return out.getMemoryBlock();
}

juce::Result writeBatchReport (const std::vector<Analysis>& tracks, const juce::StringArray& results,
                               const juce::File& reportFile, int meter)
{
    return detail::writeBatchReport (tracks, results, reportFile, meter, openReportStream);
}

namespace detail
{
    juce::Result writeBatchReport (const std::vector<Analysis>& tracks, const juce::StringArray& results,
                                   const juce::File& reportFile, int meter, const ReportStreamOpener& openStream)
    {
        const auto cantWrite = juce::Result::fail (translate ("Can't write %1", reportFile.getFullPathName()));
        const auto bytes = encodeReport (batchReportText (tracks, results, reportFile.getParentDirectory(), meter));

        const auto temporary = temporaryBeside (reportFile, false);
        {
            // The inner block closes the stream before the replacement, since Windows won't move a
            // file that is still open.
            auto stream = openStream (temporary.getFile());
            if (stream == nullptr || ! stream->write (bytes.getData(), bytes.getSize()))
                return cantWrite;
            stream->flush();
            // The file stream buffers, so a full disk may show only after the flush. Other kinds
            // of stream have no such status and are judged by write alone.
            if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()); file != nullptr && file->getStatus().failed())
                return cantWrite;
        }

        if (! replaceTarget (temporary))
            return cantWrite;
        return juce::Result::ok();
    }
}

} // namespace tk
