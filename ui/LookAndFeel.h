#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk::space
{

//==============================================================================
/** The styles a text button can take, chosen by its `kind` component property. */
enum class ButtonStyle
{
    plain,   ///< a metal plate holding a dark screen that lights up in the accent when on
    engage,  ///< "engage": a round knob (the PLAY button)
    launch   ///< "launch": a lit screen in a hazard-striped frame (SEND TO ABLETON, EXPORT)
};

/** The text of the component's `kind` property; empty when it is not set. */
[[nodiscard]] juce::String kindOf (const juce::Component& component);

/** engage for exactly "engage", launch for exactly "launch" (case-sensitive), plain for anything else. */
[[nodiscard]] ButtonStyle styleOf (const juce::Component& component);

/** A button's accent: its own TextButton::buttonColourId (not inherited from its parents), or amber
    when that is the look's default panel colour, i.e. when no colour was chosen for it. */
[[nodiscard]] juce::Colour accentOf (const juce::Button& button);

/** The font a text button's caption starts from before shrinking: 17 px for engage, otherwise
    0.42 of the button's height but at most 17 px. */
[[nodiscard]] float captionStartHeight (ButtonStyle style, int buttonHeight) noexcept;

/** The caption font of a text button of this size: from captionStartHeight() down in 0.5-pixel steps
    until the caption fits the width less a margin (26 px for launch, 14 px otherwise), never below 9 px. */
[[nodiscard]] juce::Font captionFont (const juce::String& caption, ButtonStyle style, int width, int height);

/** Where a text button's caption must fit: the width less the margin over the lit screen, or for
    "engage" a box inside the round face, so a caption never runs over the knob's edge. */
[[nodiscard]] juce::Rectangle<float> captionBox (ButtonStyle style, int width, int height, bool pressed);

//==============================================================================
/** The program's look: the palette on top of LookAndFeel_V4's dark scheme, the three text-button
    styles, cockpit toggle switches, faders, and the program's typeface for every text.

    A ComboBox whose `kind` is "languages" shows its text and its pop-up items in
    languageNamesTypeface(), so the language names can be read whatever the current language.

    Message thread only. MainComponent owns the one instance and makes it the default look; it must
    outlive every component drawn with it. */
class LookAndFeel final : public juce::LookAndFeel_V4
{
public:
    /** Sets the colour table. */
    LookAndFeel();

    //==============================================================================
    /** @internal */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    /** @internal */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool pressed) override;
    /** @internal */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** @internal */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool pressed) override;
    /** @internal */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool pressed) override;
    /** @internal */
    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** @internal */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    /** @internal */
    juce::Font getPopupMenuFont() override;
    /** @internal */
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>&, bool highlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    /** @internal */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    /** @internal */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    /** @internal */
    int getSliderThumbRadius (juce::Slider&) override;

private:
    bool isDrawingLanguageNames = false;  // true only while a "languages" pop-up item is drawn

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace tk::space
