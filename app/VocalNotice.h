#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk
{

/** The card shown over the warp view after a bare vocal or a speech was opened: such files are
    hard to warp. ROGER THAT hides it. Message thread only. */
class VocalNotice final : public juce::Component
{
public:
    VocalNotice();

    /** The button caption in the current language. */
    void refreshTexts();

    /** Where ROGER THAT goes in a notice of this size: 128 x 40, right-aligned in the content and
        vertically centred. */
    [[nodiscard]] static juce::Rectangle<int> buttonBounds (int width, int height) noexcept;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    juce::TextButton rogerButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalNotice)
};

} // namespace tk
