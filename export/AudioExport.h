#pragma once

#include "core/Analysis.h"

#include <functional>

namespace tk::audioexport
{

/** The type of an exported file. */
enum class Format
{
    wav = 0,
    aiff = 1
};

/** Progress of an export from 0 to 1; false stops it. */
using ExportProgress = std::function<bool (double)>;

/** Writes the analysed file re-timed so that every beat of its grid falls on bpm, pitch kept.

    The analysis may be a copy without sample buffers: its path, needsWavCopy and grid are used,
    and the source file is read again. The file starts on the first 1 or, with keepIntro, the
    whole bars before it. meter 3 or 4 chooses the bar length of the intro and the ACID numerator
    of a WAV; any other value means the grid's own.

    The target is written through temporary files beside it and replaced only after a complete
    second pass; a failure or a cancel ("Cancelled") leaves it as it was. Failure texts are
    translated. Blocks the caller's (worker) thread, keeps no state; progress may be empty and is
    only ever called on the caller's thread, with values that never fall.

    The stretching is cut into pieces of about 20 s at beats, stretched on threads of its own (one
    per core, never more than pieces) and joined again; the cuts depend only on the grid, the file
    and the settings, so the file is the same byte for byte on any machine. A cancel stops every
    piece within a round of the stretcher and joins every thread before returning. */
[[nodiscard]] juce::Result render (const Analysis& analysis, const juce::File& target, Format format, double bpm,
                                   const ExportProgress& progress, bool keepIntro, int meter);

} // namespace tk::audioexport
