#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

/** The banner in the control deck that announces a newer release. This first version holds only
    its place and its skip callback: it stays hidden until the update check flow arrives. */
class UpdateNotice final : public juce::Component
{
public:
    UpdateNotice() = default;

    /** Called with the skipped version after the banner is hidden. */
    std::function<void (const juce::String& version)> onSkip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};

} // namespace tk
