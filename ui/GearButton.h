#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk::space
{

/** The settings button: a gear on the plain button plate of the look in force. */
class GearButton final : public juce::Button
{
public:
    explicit GearButton (const juce::String& name);

protected:
    /** @internal */
    void paintButton (juce::Graphics&, bool highlighted, bool pressed) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearButton)
};

} // namespace tk::space
