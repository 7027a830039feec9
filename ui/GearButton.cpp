/*
 * Draws the gear in amber line work over the button background supplied by the current look,
 * scaled to the button's shorter side.
 */
#include "ui/GearButton.h"

#include "ui/Palette.h"

namespace tk::space
{

GearButton::GearButton (const juce::String& name)
    : juce::Button (name)
{
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    getLookAndFeel().drawButtonBackground (g, *this, palette::amber, highlighted, pressed);

    const auto s = (float) juce::jmin (getWidth(), getHeight());
    const auto cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;

    g.setColour (highlighted ? palette::amber.brighter (0.35f) : palette::amber);

    for (int i = 0; i < 8; ++i)
    {
        const auto angle = (float) i * juce::MathConstants<float>::twoPi / 8.0f;
        const auto c = std::cos (angle), sn = std::sin (angle);
        // The teeth start at 0.2 s, under the ring drawn next, whose stroke covers about 0.18 s to
        // 0.26 s, so their inner ends stay hidden.
        g.drawLine (cx + c * 0.2f * s, cy + sn * 0.2f * s, cx + c * 0.33f * s, cy + sn * 0.33f * s, 0.1f * s);
    }

    g.drawEllipse (cx - 0.22f * s, cy - 0.22f * s, 0.44f * s, 0.44f * s, 0.075f * s);
    g.drawEllipse (cx - 0.08f * s, cy - 0.08f * s, 0.16f * s, 0.16f * s, 0.05f * s);
}

} // namespace tk::space
