#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk::space
{

/** An arrow-and-"1" button of the warp view ("THE 1 EARLIER" points left, "THE 1 LATER" right),
    drawn on the plain button plate of the look in force. */
class OneButton final : public juce::Button
{
public:
    OneButton (const juce::String& name, bool pointsLeft);
    ~OneButton() override;

    const bool pointsLeft;

protected:
    /** @internal */
    void paintButton (juce::Graphics&, bool highlighted, bool pressed) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OneButton)
};

} // namespace tk::space
