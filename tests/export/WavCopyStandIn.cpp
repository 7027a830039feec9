// Until the shared services' WAV copies are merged into this branch, the export tests link this
// stand-in. It is weak, so the real makeWavCopy wins as soon as it is linked in; it knows only the
// case where no copy is needed and fails loudly otherwise.

#include "export/WavCopyForLive.h"

namespace tk
{

__attribute__ ((weak)) juce::String makeWavCopy (const Analysis& analysis, const juce::File&, juce::String& error)
{
    if (! analysis.needsWavCopy)
        return analysis.path;

    error = "WAV copies are not linked into this test build";
    return {};
}

} // namespace tk
