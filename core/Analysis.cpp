/*
 * Words an analysis's failure for display and strips its bulky buffers.
 */
#include "core/Analysis.h"

namespace tk
{

juce::String Analysis::errorInCurrentLanguage() const
{
    return errorText.isEmpty() ? translate (error) : errorText.translated();
}

Analysis stripBuffers (Analysis&& source)
{
    Analysis stripped (std::move (source));
    // Swapping with an empty temporary releases the memory here; clear() would keep the capacity.
    std::vector<float>().swap (stripped.samples);
    std::vector<float>().swap (stripped.beatActivation);
    std::vector<float>().swap (stripped.downbeatActivation);
    source = Analysis();
    return stripped;
}

} // namespace tk
