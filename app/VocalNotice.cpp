/*
 * Draws a warning card with an amber lamp, three texts and one button that hides the card. The
 * texts are translated while painting, so a language change needs only a new button caption and a
 * repaint. The button is placed in resized(), and paint() then reads its width to keep the text
 * column clear of it.
 */
#include "app/VocalNotice.h"

#include "core/Translation.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace tk
{

VocalNotice::VocalNotice()
{
    rogerButton.setColour (juce::TextButton::buttonColourId, space::palette::amber);
    rogerButton.setWantsKeyboardFocus (false);
    // The click only hides the component; it stays alive and can be shown again with setVisible
    // (true).
    rogerButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (rogerButton);
    refreshTexts();
}

void VocalNotice::refreshTexts()
{
    rogerButton.setButtonText (translate ("ROGER THAT"));
    repaint();
}

juce::Rectangle<int> VocalNotice::buttonBounds (int w, int h) noexcept
{
    // The content is inset by 7 + 16 = 23 px on both sides. At 600 x 100, aw is 554 and the button
    // starts at x = 449, y = 30, so it ends at 577. When aw is below 128 the last term centres the
    // button on the content, letting it overhang equally left and right.
    const int aw = std::max (0, w - 14 - 32);
    const int c = std::min (aw, 128);
    const int x = (aw + 23) - c + (c - 128) / 2;
    const int y = 7 + (std::max (0, h - 14) - 40) / 2;
    return { x, y, 128, 40 };
}

void VocalNotice::resized()
{
    rogerButton.setBounds (buttonBounds (getWidth(), getHeight()));
}

void VocalNotice::paint (juce::Graphics& g)
{
    namespace palette = space::palette;
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (palette::black.withAlpha ((juce::uint8) 115));
    g.fillRoundedRectangle ({ 0.0f, 4.0f, w, h }, 12.0f);
    space::drawMetalPlate (g, { 0.0f, 0.0f, w, h }, 12.0f, 1.0f);

    const juce::Rectangle<float> screen { 7.0f, 7.0f, std::max (0.0f, w - 14.0f), std::max (0.0f, h - 14.0f) };
    g.setColour (juce::Colour (0xf20d0e10));
    g.fillRoundedRectangle (screen, 8.0f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 115));
    g.drawRoundedRectangle (screen, 8.0f, 1.0f);

    const float diameters[] { 32.0f, 27.0f, 22.0f, 17.0f };
    const float alphas[] { 0.07f, 0.14f, 0.21f, 0.28f };
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (palette::amber.withAlpha (alphas[i]));
        g.fillEllipse (juce::Rectangle<float> (diameters[i], diameters[i]).withCentre ({ 31.0f, 31.0f }));
    }
    g.setColour (palette::amber);
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ 31.0f, 31.0f }));

    const float x = 51.0f;
    // The 90 px are the 51 left of the column, a 16 px gap and the 23 px inset right of the
    // button.
    const float columnWidth = std::max (0.0f, w - 90.0f - (float) rogerButton.getWidth());
    // The texts share this height from the top down: at h = 100 the 62 px go 14 to the title, 26
    // to the headline and 22 to the body. A low card shrinks the body first.
    float room = std::max (0.0f, h - 38.0f);
    float y = 19.0f;

    const float titleHeight = std::min (room, 14.0f);
    g.setFont (space::uiFont (11.5f));
    g.setColour (palette::amber.withAlpha ((juce::uint8) 204));
    space::drawFittingText (g, translate ("INCOMING TRANSMISSION"), juce::Rectangle<float> (x, y, columnWidth, titleHeight),
                            juce::Justification::centredLeft);
    y += titleHeight;
    room -= titleHeight;

    const float headlineHeight = std::min (room, 26.0f);
    g.setFont (space::uiFont (19.0f));
    g.setColour (palette::lightAmber);
    space::drawFittingText (g, translate ("Vocal on board!"), juce::Rectangle<float> (x, y, columnWidth, headlineHeight),
                            juce::Justification::centredLeft);
    y += headlineHeight;
    room -= headlineHeight;

    g.setFont (space::uiFont (14.0f));
    g.setColour (palette::cream);
    space::drawFittingText (g, translate ("Heads up, pilot: Tiklo flies best on music with rhythm and a beat. A bare vocal is tricky cargo, "
                                          "so there's no guarantee, but plenty of them land right on the 1. Give it a spin with the "
                                          "metronome before you jump to lightspeed!"),
                            juce::Rectangle<float> (x, y, columnWidth, std::max (0.0f, room)), juce::Justification::topLeft, 5);
}

} // namespace tk
