// Golden pictures of the cockpit look. Each picture is painted headless into an image and compared
// with tests/ui/golden/<name>.png within a small tolerance, since anti-aliasing may move a little
// between FreeType and JUCE versions. To accept a deliberate change of the look, run the test with
// TIKLO_UPDATE_GOLDENS=1 and look at every rewritten picture before committing it.

#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/GearButton.h"
#include "ui/LookAndFeel.h"
#include "ui/OneButton.h"
#include "ui/Palette.h"
#include "support/UiSnapshots.h"

#include <gtest/gtest.h>

namespace
{
using namespace tk::uitest;

// One picture of a text button: the golden picture's name, the look to ask for, and the size and
// state to paint it in.
struct ButtonCase
{
    const char* name;
    // Goes into the button's "kind" property. An empty text leaves the property unset, which gives
    // the plain style.
    const char* kind;
    const char* caption;
    int width, height;
    bool isOn, isEnabled;
    juce::uint32 colour;  // 0: the default colour, i.e. amber
};
} // namespace

TEST (Snapshots, TextButtonStyles)
{
    // The rows cover each style in the states that matter for it. The squeezed row puts a long
    // caption on a button of only 80 by 30 pixels, to pin down how the text is fitted.
    const ButtonCase cases[] = {
        { "button_plain_off", "", "OPEN", 120, 36, false, true, 0 },
        { "button_plain_on", "", "WARPED", 120, 36, true, true, 0 },
        { "button_plain_on_disabled", "", "WARPED", 120, 36, true, false, 0 },
        { "button_plain_squeezed", "", "SAVE LIVE SET", 80, 30, false, true, 0 },
        { "button_engage_off", "engage", "PLAY", 84, 84, false, true, 0 },
        { "button_engage_on", "engage", "PAUSE", 84, 84, true, true, 0 },
        { "button_launch", "launch", "SEND TO ABLETON", 200, 56, false, true, 0 },
        { "button_launch_red", "launch", "EXPORT", 160, 56, false, true, 0xffff3b30 },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button (c.caption);

        // The property is left out altogether for plain buttons, so they are painted like any
        // button nobody has marked.
        if (juce::String (c.kind).isNotEmpty())
            button.getProperties().set ("kind", c.kind);

        // Zero can stand for the default because an opaque colour has a non-zero alpha byte, as in
        // 0xffff3b30.
        if (c.colour != 0)
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (c.colour));

        button.setClickingTogglesState (true);
        // The state is set directly and silently. No click is sent, so the picture depends only on
        // the row.
        button.setToggleState (c.isOn, juce::dontSendNotification);
        button.setEnabled (c.isEnabled);
        expectMatchesGolden (snapshot (button, c.width, c.height), c.name);
    }
}

TEST (Snapshots, ToggleSwitchesAndFader)
{
    // Off and on are separate golden pictures, and the name is chosen by the same flag that sets
    // the switch.
    for (auto isOn : { false, true })
    {
        juce::ToggleButton toggle ("Keep the intro before the 1");
        toggle.setToggleState (isOn, juce::dontSendNotification);
        expectMatchesGolden (snapshot (toggle, 260, 40), isOn ? "toggle_on" : "toggle_off");
    }

    juce::Slider fader (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // The range comes before the value, because a slider holds its value within its range. The
    // thumb then belongs at 70 percent of its travel.
    fader.setRange (0.0, 1.0);
    fader.setValue (0.7, juce::dontSendNotification);
    expectMatchesGolden (snapshot (fader, 220, 40), "slider");
}

TEST (Snapshots, TheOneAndGearButtons)
{
    // The flag picks the direction, true for earlier. Both are painted at the same size, so the
    // two pictures differ only in what the direction and caption change.
    tk::space::OneButton earlier ("THE 1 EARLIER", true), later ("THE 1 LATER", false);
    expectMatchesGolden (snapshot (earlier, 64, 36), "one_earlier");
    expectMatchesGolden (snapshot (later, 64, 36), "one_later");

    tk::space::GearButton gear ("SETTINGS");
    expectMatchesGolden (snapshot (gear, 40, 40), "gear");
}

TEST (Snapshots, PanelSectionAndConsole)
{
    // The drawing functions need no component, so they are painted straight into an image. The
    // rectangle has the image's exact size, and anything drawn outside it would be cut off.
    expectMatchesGolden (snapshotOfPainting (240, 140, [] (juce::Graphics& g)
                                             { tk::space::drawPanel (g, { 0.0f, 0.0f, 240.0f, 140.0f }); }),
                         "panel");

    expectMatchesGolden (snapshotOfPainting (260, 120, [] (juce::Graphics& g)
                         { tk::space::drawSection (g, { 0.0f, 0.0f, 260.0f, 120.0f }, "WARP DRIVE", tk::space::palette::amber); }),
                         "section");

    // The console starts 10 pixels down and ends at the lower edge, 10 plus 80 being the image
    // height of 90, so the strip above it is part of the picture too.
    expectMatchesGolden (snapshotOfPainting (360, 90, [] (juce::Graphics& g)
                                             { tk::space::drawConsole (g, { 0.0f, 10.0f, 360.0f, 80.0f }); }),
                         "console");
}

TEST (Snapshots, LampGlowTextAndHazardFrame)
{
    expectMatchesGolden (snapshotOfPainting (260, 60, [] (juce::Graphics& g)
    {
        // The lamp is centred at 30, 30, halfway down the 60 pixel image. The text box starts at x
        // 60, so lamp and text can be judged in one picture.
        tk::space::drawLamp (g, { 30.0f, 30.0f }, 17.0f, 4.0f, 1.0f);
        tk::space::drawGlowText (g, "TIKLO", { 60.0f, 8.0f, 190.0f, 44.0f }, 30.0f, tk::space::palette::amber,
                                 juce::Justification::centredLeft, 1.0f, true);
    }), "lamp_and_glow_text");

    expectMatchesGolden (snapshotOfPainting (160, 44, [] (juce::Graphics& g)
                                             { tk::space::drawHazardFrame (g, { 0.0f, 0.0f, 160.0f, 44.0f }, 8.0f); }),
                         "hazard_frame");
}

TEST (Snapshots, Backdrop)
{
    // The backdrop function returns an image itself, so it is compared directly without a painting
    // step.
    expectMatchesGolden (tk::space::renderBackdrop (480, 300, 180.0f), "backdrop");
}

TEST (Snapshots, LanguageNamesInEveryScript)
{
    // When no other font is found the embedded typeface itself comes back. The picture would then
    // depend on the machine's fonts, so the test is skipped instead of failing.
    if (tk::space::languageNamesTypeface() == tk::space::embeddedTypeface())
        GTEST_SKIP() << "no CJK font installed";

    expectMatchesGolden (snapshotOfPainting (300, 70, [] (juce::Graphics& g)
    {
        // Colour and font stay set on the graphics context, so both lines of text below use them.
        g.setColour (tk::space::palette::cream);
        g.setFont (tk::space::languageNamesFont (15.0f));
        g.drawText (juce::String::fromUTF8 ("English  Espa\xc3\xb1ol  \xe4\xb8\xad\xe6\x96\x87\xef\xbc\x88\xe7\xae\x80"
                                            "\xe4\xbd\x93\xef\xbc\x89  \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"),
                    juce::Rectangle<float> (6.0f, 4.0f, 290.0f, 28.0f), juce::Justification::centredLeft, false);
        // The literal is split before "128" because a hex escape takes in every hex digit that
        // follows, so the digits would otherwise become part of the escape.
        g.drawText (juce::String::fromUTF8 ("\xe5\xb7\xb2\xe5\x8f\x98\xe9\x80\x9f\xef\xbc\x9a" "128 BPM \xc2\xb7 4/4\xe2\x80\xa6"),
                    juce::Rectangle<float> (6.0f, 36.0f, 290.0f, 28.0f), juce::Justification::centredLeft, false);
    }), "language_names");
}
