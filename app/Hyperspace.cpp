/*
 * Animates a star field behind a lamp, a file name and a progress bar. setFile resets the texts
 * and progress and starts the timer; each tick moves every star by an amount that depends on the
 * progress, then repaints. setProgress only stores its values, which the next tick draws. The
 * stars and the clock are not reset between files, so the animation carries on from where finish
 * stopped it.
 */
#include "app/Hyperspace.h"

#include "core/Translation.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace tk
{
namespace
{
    /** The 48-bit linear congruential generator of java.util.Random's constants, from seed 7. */
    struct StarRandom
    {
        uint64_t state = 7;

        float next() noexcept
        {
            // The mask keeps the state to 48 bits. From seed 7 the first state is 176504327430,
            // whose upper 32 bits are 2693242, a draw of about 0.0006.
            state = (state * 0x5DEECE66DULL + 11ULL) & ((1ULL << 48) - 1);
            const auto draw = (double) (uint32_t) (state >> 16) * std::ldexp (1.0, -32);
            // The cap keeps the result below 1: a draw closer to 1 could round up to 1.0f in the
            // cast.
            return (float) std::min (draw, 0.9999999);
        }
    };

    constexpr int starCount = 260;
} // namespace

std::vector<Hyperspace::Star> Hyperspace::makeStars()
{
    StarRandom random;
    std::vector<Star> result;
    result.reserve (starCount);
    for (int i = 0; i < starCount; ++i)
    {
        Star s;
        // The order of the four draws fixes the field; swapping two of them changes the stars.
        s.angle = random.next() * juce::MathConstants<float>::twoPi;
        s.depth = random.next();
        s.speed = random.next() + 0.6f;
        s.shade = random.next();
        result.push_back (s);
    }
    return result;
}

void Hyperspace::advance (Star& star, double p) noexcept
{
    // Growth is proportional to depth, so stars speed up on their way out; the added term moves
    // even a star at depth 0. At speed 1 the factor is 1.0264 for progress 0 and 1.0924 for
    // progress 1.
    star.depth = (float) ((star.speed * (p * 0.03 + 0.012) * 2.2 + 1.0) * star.depth + star.speed * 0.0015);
    if (star.depth > 1.25f)
        star.depth = star.shade * 0.05f + 0.02f;
}

Hyperspace::Hyperspace() : stars (makeStars())
{
    // The cover takes the clicks itself, so they don't reach the views beneath it.
    setInterceptsMouseClicks (true, false);
}

void Hyperspace::setFile (const juce::String& name)
{
    fileName = name;
    progress = 0.0;
    stage = translate ("Reading");
    setVisible (true);
    toFront (false);
    startTimer (16);
}

void Hyperspace::finish()
{
    stopTimer();
    setVisible (false);
}

void Hyperspace::setProgress (double p, const juce::String& stageText)
{
    progress = p;
    stage = stageText;
}

void Hyperspace::timerCallback()
{
    // Counts ticks, not real time; it drives the lamp's pulse.
    clock += 1.0f / 60.0f;
    for (auto& star : stars)
        advance (star, progress);
    repaint();
}

void Hyperspace::paint (juce::Graphics& g)
{
    namespace palette = space::palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Centred, but raised when the cover is too low for the lamp (58 above the centre) and the stage
    // line (176 below it, plus a margin) around the middle.
    const juce::Point<float> c { w / 2.0f, std::max (58.0f, std::min (h / 2.0f, h - 182.0f)) };
    // From a centred middle a corner is half the diagonal away, so a star at depth 1 is already
    // outside and its restart goes unseen.
    const float reach = 0.55f * std::hypot (w, h);

    g.setColour (juce::Colour (0xeb060708));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 14.0f);

    for (const auto& star : stars)
    {
        const juce::Point<float> dir { std::cos (star.angle), std::sin (star.angle) };
        // The outer end of the streak: depth 0.5 at speed 1 and progress 1 gives 1.21 * 0.5 =
        // 0.605.
        const float far = (float) (progress * 0.1 + 1.06 + star.speed * 0.05) * star.depth;
        const auto colour = star.shade < 0.5f ? palette::amber : star.shade < 0.8f ? palette::white : palette::lightAmber;
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, star.depth * 1.4f)));
        g.drawLine ({ c + dir * (star.depth * reach), c + dir * (far * reach) }, star.depth * 1.8f + 0.6f);
    }

    space::drawLamp (g, c, 54.0f + 4.0f * std::sin (5.0f * clock), 8.0f, 0.95f);
    space::drawGlowText (g, translate ("WARPING"), { c.x - 200.0f, c.y + 72.0f, 400.0f, 40.0f }, 34.0f,
                         palette::cream, juce::Justification::centred, 1.0f, false);

    g.setFont (space::uiFont (15.0f));
    g.setColour (palette::dimGrey);
    const auto nameWidth = std::min (600.0f, std::max (0.0f, (float) getWidth() - 40.0f));
    space::drawFittingText (g, fileName, juce::Rectangle<float> (c.x - nameWidth / 2.0f, c.y + 112.0f, nameWidth, 22.0f),
                            juce::Justification::centred, 1, 9.0f, true);

    const juce::Rectangle<float> track { c.x - 180.0f, c.y + 144.0f, 360.0f, 8.0f };
    g.setColour (palette::grooveGrey);
    g.fillRoundedRectangle (track, 4.0f);
    const float fill = std::max (0.0f, (float) juce::jlimit (0.0, 1.0, progress) * 360.0f);
    if (fill > 0.0f)
    {
        // The gradient spans the whole track, not the filled part, so colours stay in place as the
        // bar grows.
        g.setGradientFill (juce::ColourGradient (palette::amber, c.x - 180.0f, 0.0f, palette::lightAmber, c.x + 180.0f, 0.0f, false));
        g.fillRoundedRectangle (track.withWidth (fill), 4.0f);
    }

    g.setFont (space::uiFont (13.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, stage.toUpperCase(), juce::Rectangle<float> (c.x - 180.0f, c.y + 158.0f, 360.0f, 18.0f),
                            juce::Justification::centred);
}

} // namespace tk
