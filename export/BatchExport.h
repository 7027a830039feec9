#pragma once

#include "core/Analysis.h"
#include "export/AudioExport.h"

#include <functional>
#include <vector>

namespace tk
{

/** What a batch export does with every track; built by the batch window. */
struct BatchExportOptions
{
    int32_t format = (int32_t) audioexport::Format::wav;   // audioexport::Format
    double tempo = 0.0;                                     // BPM for every track; 0 or less: each its own
    int32_t waltzMeter = 4;                                 // 3: songs in 3 are exported in 3/4, else in 4/4

    bool operator== (const BatchExportOptions&) const = default;
};

/** Progress of a batch: (track index from 0, track count, fraction of that track 0 to 1); false stops. */
using BatchProgress = std::function<bool (int, int, double)>;

/** Exports every track that can be exported into folder and gives every other track its reason.
    results is cleared, then gets one translated text per track handled (the file name written, or
    "left out: ..."), ending early with "Stopped." when the progress callback stopped the batch.
    Returns the number of files written. Never overwrites a file: a taken name gets "(2)", "(3)"...
    Runs on the batch worker thread; progress may be empty. */
int exportBatch (const std::vector<Analysis>& tracks, const juce::File& folder, const BatchExportOptions& options,
                 juce::StringArray& results, const BatchProgress& progress);

/** Writes the batch report: UTF-16LE with a byte-order mark, tab-separated, CRLF line ends, one
    line per track. meter 3 or 4 makes it an export report (odd bars named for exported files),
    0 a Live Set report. The file is written through a temporary file beside it and moved over
    it, so a failure leaves an existing report as it was. Any thread. */
[[nodiscard]] juce::Result writeBatchReport (const std::vector<Analysis>& tracks, const juce::StringArray& results,
                                             const juce::File& reportFile, int meter);

/** The report's text before encoding, lines ended by "\n". */
[[nodiscard]] juce::String batchReportText (const std::vector<Analysis>& tracks, const juce::StringArray& results,
                                            const juce::File& reportFolder, int meter);

/** text as UTF-16LE with a byte-order mark, every line feed not after a carriage return
    written as CR LF. */
[[nodiscard]] juce::MemoryBlock encodeReport (const juce::String& text);

/** "Tiklo Batch " and the local time as "%Y-%m-%d %H-%M". */
[[nodiscard]] juce::String batchSetName();

/** The text in double quotes with each double quote doubled. A text starting with "=", "+", "-"
    or "@" gets a leading apostrophe inside the quotes, so a spreadsheet shows it instead of
    running it as a formula. */
[[nodiscard]] juce::String quoteField (const juce::String& text);

} // namespace tk

namespace tk::detail
{

/** Opens the stream a report is written to; lets tests stand in a stream that fails. */
using ReportStreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

/** writeBatchReport with the given way of opening the temporary file's stream. */
[[nodiscard]] juce::Result writeBatchReport (const std::vector<Analysis>& tracks, const juce::StringArray& results,
                                             const juce::File& reportFile, int meter, const ReportStreamOpener& openStream);

} // namespace tk::detail
