/*
 * Draws an arrow with a "1" beside it over the button plate of the current look, working out the
 * geometry from the button's size on each paint.
 */
#include "ui/OneButton.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace tk::space
{

OneButton::OneButton (const juce::String& name, bool shouldPointLeft)
    : juce::Button (name), pointsLeft (shouldPointLeft)
{
}

OneButton::~OneButton() = default;

void OneButton::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    getLookAndFeel().drawButtonBackground (g, *this, palette::amber, highlighted, pressed);

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto d = juce::jmax (h - 12.0f, 0.0f);
    const auto f = juce::jmax (w - 16.0f, 0.0f);
    // The arrow is 0.62 times as long as it is high: a button 34 px high gives d = 22 and u =
    // 13.64. The text boxes below start or stop 2 px short of the arrow's base.
    const auto u = 0.62f * d;
    const auto top = 6.0f, bottom = 6.0f + d, middle = 6.0f + d * 0.5f;

    g.setColour (highlighted ? palette::amber.brighter (0.35f) : palette::amber);

    juce::Path arrow;

    if (pointsLeft)
        arrow.addTriangle (8.0f + u, top, 8.0f + u, bottom, 8.0f, middle);
    else
        arrow.addTriangle (f - u + 8.0f, top, f - u + 8.0f, bottom, f + 8.0f, middle);

    g.fillPath (arrow);

    const auto textLeft = pointsLeft ? u + 10.0f : 8.0f;
    const auto textRight = pointsLeft ? f + 8.0f : f - u + 6.0f;

    g.setFont (uiFont (1.05f * d));
    g.drawText ("1", juce::Rectangle<float> (textLeft, 6.0f, juce::jmax (textRight - textLeft, 0.0f), d),
                juce::Justification::centred, true);
}

} // namespace tk::space
