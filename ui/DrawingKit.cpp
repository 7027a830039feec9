/*
 * Paints the metal-and-screen look of the interface into a caller's Graphics and fits text into
 * boxes. The larger shapes are layered from the smaller ones: plates and screws carry the panels
 * and sections, and later fills cover earlier ones, so the order of the calls is part of the
 * picture. Textures come from generators seeded with a constant or with the plate's position. For
 * text, fitTextToBox() tries sizes and calls wrapText(), drawTextFit() paints the result, and
 * reportPlacedText() passes the placement to one process-wide observer. Apart from that observer
 * and the grain tile, nothing outlives a call.
 */
#include "ui/DrawingKit.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

namespace tk::space
{
namespace
{
using juce::Colour;
using juce::ColourGradient;

// Both gradient points have x = 0, so the colour changes with y alone. Rows above topY or below
// bottomY take the nearer end colour.
ColourGradient verticalGradient (Colour top, float topY, Colour bottom, float bottomY)
{
    return ColourGradient (top, 0.0f, topY, bottom, 0.0f, bottomY, false);
}

// Row positions of brushed lines are whole pixels, truncated toward zero.
float wholeRow (float y) noexcept
{
    return std::trunc (y);
}

// Negative sizes become zero, so an area smaller than its frame gives an empty screen: drawPanel()
// in a 20 pixel wide area asks for 20 - 24 = -4 and gets 0.
juce::Rectangle<float> clampedRect (float x, float y, float w, float h) noexcept
{
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

// Returned by reference so that setTextObserver() can replace the stored function in place. Being
// local to the function, it is constructed on the first call.
std::function<void (const PlacedText&)>& textObserver()
{
    static std::function<void (const PlacedText&)> observer;
    return observer;
}

// Closing punctuation of Chinese and Japanese text stays on the line of the character before it.
bool closesCjkText (juce::juce_wchar c) noexcept
{
    return juce::String::fromUTF8 ("\xef\xbc\x8c\xe3\x80\x82\xe3\x80\x81\xef\xbc\x9a\xef\xbc\x9b\xef\xbc\x81"
                                   "\xef\xbc\x9f\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x80\x89\xe3\x80\x8b\xe2\x80\x9d\xe3\x83\xbc")
        .containsChar (c);
}

/** Small kana and iteration marks: like closing punctuation, they never start a line. */
bool isSmallKana (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083: case 0x3085:
        case 0x3087: case 0x308e: case 0x3095: case 0x3096: case 0x30a1: case 0x30a3: case 0x30a5: case 0x30a7:
        case 0x30a9: case 0x30c3: case 0x30e3: case 0x30e5: case 0x30e7: case 0x30ee: case 0x30f5: case 0x30f6:
        case 0x3005: case 0x309d: case 0x309e: case 0x30fd: case 0x30fe:
            return true;
        default:
            return c >= 0x31f0 && c <= 0x31ff;
    }
}

/** Katakana and its long-vowel mark: a run of them is one loanword ("オーディオトラック") and is kept whole. */
bool isKatakana (juce::juce_wchar c) noexcept
{
    // 0x30fb lies between the two tests and does not count, so it does not hold a run together.
    return (c >= 0x30a1 && c <= 0x30fa) || c == 0x30fc;
}

/** Opening brackets and quotes of CJK text: they never end a line. */
bool opensCjkText (juce::juce_wchar c) noexcept
{
    return c == 0xff08 || c == 0x300c || c == 0x300e || c == 0x3010 || c == 0x3008 || c == 0x300a || c == 0x201c;
}

void fillDisc (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
}

// The stroke is centred on the radius: half of lineWidth falls outside it.
void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float radius, float lineWidth)
{
    g.drawEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f, lineWidth);
}
} // namespace

//==============================================================================
void drawMetalPlate (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float brightness)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto r = cornerRadius;
    const auto top = Colour (0xff5e6166).withMultipliedBrightness (brightness).withAlpha (1.0f);
    const auto bottom = Colour (0xff1e2023).withMultipliedBrightness (brightness).withAlpha (1.0f);

    g.setGradientFill (ColourGradient (top, x, y, bottom, x, y + h, false));
    g.fillRoundedRectangle (area, r);

    // The position is the seed, so a plate keeps its lines from one paint to the next while plates
    // elsewhere usually differ: a plate at (10, 20) has the seed 130 + 140 = 270. The size is not
    // part of it, so a plate that grows downwards keeps the lines it had.
    juce::Random random ((juce::int64) (x * 13.0f + y * 7.0f));
    const auto rowWidth = w - r;

    // The lines stay 2 pixels clear of the top and bottom edges: a plate 18 tall at y = 0 gets
    // seven, at 2, 4 and so on to 14.
    for (auto yy = y + 2.0f; yy < y + h - 2.0f; yy += 2.0f)
    {
        const auto v = random.nextFloat();

        if (rowWidth > 0.0f)
        {
            // The opacity varies from 0.015 to 0.04. The line is inset by half the corner radius
            // on each side.
            g.setColour (palette::white.withAlpha (0.015f + 0.025f * v));
            g.fillRect (juce::Rectangle<float> (x + r * 0.5f, wholeRow (yy), rowWidth, 1.0f));
        }
    }

    // Colour::withAlpha() takes a float from 0 to 1, hence the cap for very bright plates. A
    // brightness of 0.85 gives about 0.15.
    g.setColour (palette::white.withAlpha (juce::jmin (0.18f * brightness, 1.0f)));
    g.drawLine (x + r, y + 0.75f, x + w - r, y + 0.75f, 1.0f);

    g.setColour (Colour (0xff07080c));
    g.drawRoundedRectangle (area, r, 1.0f);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const auto cx = centre.x, cy = centre.y, s = radius;

    // The gradient runs from top left to bottom right, so the head looks lit from the top left.
    // The slot and the outline have fixed line widths and do not scale with the radius.
    g.setGradientFill (ColourGradient (Colour (0xffb9c0cc), cx - s, cy - s, Colour (0xff3d424d), cx + s, cy + s, false));
    fillDisc (g, centre, s);

    g.setColour (Colour (0xff15171c));
    strokeCircle (g, centre, s, 0.8f);
    g.drawLine (cx - 0.7f * s, cy + 0.3f * s, cx + 0.7f * s, cy - 0.3f * s, 1.0f);
}

// The screws sit 8 pixels in from the corners with a radius of 3, so they reach 11 pixels in and
// stay clear of the screen, which starts at 12. Change these numbers together.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    drawMetalPlate (g, area, 14.0f, 0.85f);

    for (auto corner : { juce::Point<float> (x + 8.0f, y + 8.0f), juce::Point<float> (x + w - 8.0f, y + 8.0f),
                         juce::Point<float> (x + 8.0f, y + h - 8.0f), juce::Point<float> (x + w - 8.0f, y + h - 8.0f) })
        drawScrew (g, corner, 3.0f);

    const auto screen = clampedRect (x + 12.0f, y + 12.0f, w - 24.0f, h - 24.0f);
    g.setGradientFill (verticalGradient (Colour (0xff08090a), screen.getY(), Colour (0xff121315), screen.getBottom()));
    g.fillRoundedRectangle (screen, 8.0f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 0x59));
    g.drawRoundedRectangle (screen, 8.0f, 1.2f);
}

void drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, juce::Colour accent)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    drawMetalPlate (g, area, 10.0f, 0.95f);

    // The frame is 9 pixels wide, and the corner screws reach 5 + 2.6 = 7.6 pixels in, so they
    // stay on the metal.
    const auto screen = clampedRect (x + 9.0f, y + 9.0f, w - 18.0f, h - 18.0f);
    g.setGradientFill (verticalGradient (Colour (0xff09090a), screen.getY(), Colour (0xff121315), screen.getBottom()));
    g.fillRoundedRectangle (screen, 6.0f);

    // The shadow under the upper rim fades out over 14 pixels but is filled 16 high, so it is
    // fully transparent before the filled shape ends and leaves no visible edge.
    g.setGradientFill (verticalGradient (palette::black.withAlpha ((juce::uint8) 0x99), screen.getY(),
                                         palette::black.withAlpha ((juce::uint8) 0), screen.getY() + 14.0f));
    g.fillRoundedRectangle (screen.withHeight (16.0f), 6.0f);

    g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
    g.drawRoundedRectangle (screen, 6.0f, 1.0f);

    for (auto corner : { juce::Point<float> (x + 5.0f, y + 5.0f), juce::Point<float> (x + w - 5.0f, y + 5.0f),
                         juce::Point<float> (x + 5.0f, y + h - 5.0f), juce::Point<float> (x + w - 5.0f, y + h - 5.0f) })
        drawScrew (g, corner, 2.6f);

    if (title.isEmpty())
        return;

    // The tab is as wide as its title plus 28: 16 on the left for the light, 6 on the right, and 6
    // to spare for the text. A title 60 wide gives a tab of 88 and a text box of 66. The tab's
    // right end is fixed, so longer titles grow to the left.
    const auto font = uiFont (10.5f);
    const auto tw = font.getStringWidthFloat (title) + 28.0f;
    const auto tx = screen.getRight() - tw - 10.0f;
    const auto ty = screen.getY() + 8.0f;

    drawMetalPlate (g, { tx, ty, tw, 18.0f }, 3.0f, 1.3f);

    // The halo and the core share the centre (tx + 8.5, ty + 9), halfway down the 18 pixel tab. A
    // new size for either needs a new offset too.
    g.setColour (accent.withAlpha ((juce::uint8) 0x59));
    g.fillEllipse (tx + 4.0f, ty + 4.5f, 9.0f, 9.0f);
    g.setColour (accent);
    g.fillEllipse (tx + 6.0f, ty + 6.5f, 5.0f, 5.0f);

    g.setColour (Colour (0xff15171c));
    g.setFont (font);
    g.drawText (title, clampedRect (tx + 16.0f, ty + 0.5f, juce::jmax (tw - 16.0f, 0.0f) - 6.0f, 18.0f),
                juce::Justification::centred, false);
}

// The outline starts at the bottom left and runs clockwise, with the two upper corners cut.
void drawConsole (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    juce::Path shape;
    shape.startNewSubPath (x, y + h);
    shape.lineTo (x, y + 26.0f);
    shape.lineTo (x + 52.0f, y);
    shape.lineTo (x + w - 52.0f, y);
    shape.lineTo (x + w, y + 26.0f);
    shape.lineTo (x + w, y + h);
    shape.closeSubPath();

    g.setGradientFill (verticalGradient (Colour (0xff2b2e33), y, Colour (0xff0d0e10), y + h));
    g.fillPath (shape);

    {
        // The brushed rows run the full width and the clip trims them at the cut corners. The
        // saved state ends with this block, so the highlights and screws below are drawn without
        // the clip.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shape);
        juce::Random random (99);

        for (auto yy = y; yy < y + h; yy += 2.0f)
        {
            g.setColour (palette::white.withAlpha (0.01f + 0.015f * random.nextFloat()));
            g.fillRect (juce::Rectangle<float> (x, wholeRow (yy), w, 1.0f));
        }
    }

    // The highlight starts and ends where the corner cuts meet the top edge, 52 pixels in.
    g.setColour (palette::white.withAlpha ((juce::uint8) 0x38));
    g.drawLine (x + 52.0f, y + 1.0f, x + w - 52.0f, y + 1.0f, 1.5f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 0x59));
    g.drawLine (x + 82.0f, y + 5.0f, x + w - 82.0f, y + 5.0f, 1.0f);

    // The spacing is fixed at 42 and counted from the left, so the gap at the right end varies
    // with the width. A width of 300 gives five screws, at offsets 66, 108, 150, 192 and 234.
    for (auto sx = x + 66.0f; sx < x + w - 62.0f; sx += 42.0f)
        drawScrew (g, { sx, y + 13.0f }, 2.4f);
}

// Paints from back to front: the deck, its seams, the sky over whatever the deck's fill left above
// deckTop, then the metal edge that hides the join. deckTop itself is not clamped: at 0 or below,
// the sky gets no height and no stars.
juce::Image renderBackdrop (int width, int height, float deckTop)
{
    const auto imageWidth = juce::jmax (width, 1), imageHeight = juce::jmax (height, 1);
    const auto W = (float) imageWidth, H = (float) imageHeight, T = deckTop;

    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true);
    juce::Graphics g (image);

    g.setGradientFill (verticalGradient (Colour (0xff1d2024), T, Colour (0xff0a0b0d), H));
    g.fillAll();

    // One generator serves the brushed deck and then the stars, in that order.
    juce::Random random (2026);

    for (auto yy = T; yy < H; yy += 2.0f)
    {
        g.setColour (palette::white.withAlpha (0.006f + 0.012f * random.nextFloat()));
        g.fillRect (juce::Rectangle<float> (0.0f, wholeRow (yy), W, 1.0f));
    }

    // Without this test a deck of 10 pixels or less would give the seams a height of zero or less.
    if (T + 10.0f < H)
    {
        for (auto fraction : { 0.25f, 0.5f, 0.75f })
        {
            // Whole pixels keep the dark line and the light line beside it one pixel wide and
            // sharp: a width of 1001 puts the first seam at 250, not 250.25.
            const auto seamX = std::trunc (fraction * W);
            g.setColour (Colour (0xff060708));
            g.fillRect (juce::Rectangle<float> (seamX, T + 10.0f, 1.0f, H - (T + 10.0f)));
            g.setColour (palette::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRect (juce::Rectangle<float> (seamX + 1.0f, T + 10.0f, 1.0f, H - (T + 10.0f)));
        }
    }

    // The lower corners are cut 44 wide and 16 deep, along the same points as the edge path below.
    // Both must change together, or the stroke no longer covers the join.
    juce::Path sky;
    sky.startNewSubPath (0.0f, 0.0f);
    sky.lineTo (W, 0.0f);
    sky.lineTo (W, T - 16.0f);
    sky.lineTo (W - 44.0f, T);
    sky.lineTo (44.0f, T);
    sky.lineTo (0.0f, T - 16.0f);
    sky.closeSubPath();

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (sky);
        g.setGradientFill (verticalGradient (Colour (0xff030406), 0.0f, Colour (0xff0b0c10), T));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, juce::jmax (T, 0.0f)));

        // One star for every 260 square pixels of sky: 1300 x 200 gives 1000. A negative deckTop
        // gives 0.
        const auto starCount = (int) juce::jmax (0.0, std::floor ((double) W * (double) T / 260.0));

        for (int i = 0; i < starCount; ++i)
        {
            // Each star takes four numbers in a fixed order: x, y, size, tint. An added or moved
            // draw changes every later star. The deck rows draw first from the same generator, so
            // a deck with more rows shifts the whole sky.
            const auto sx = random.nextFloat() * W;
            const auto sy = random.nextFloat() * T;
            const auto u3 = random.nextFloat();
            // Cubing makes most stars small and faint with a few bright ones: 0.5 becomes 0.125,
            // which gives a diameter of 0.675 and an opacity of about 0.29, while values near 1
            // approach 1.9 and 0.9.
            const auto k = u3 * u3 * u3;
            const auto tint = 0.3f * random.nextFloat();
            const auto d = 0.5f + 1.4f * k;

            g.setColour (palette::white.interpolatedWith (palette::amber, tint).withAlpha (0.2f + 0.7f * k));
            g.fillEllipse (sx - d * 0.5f, sy - d * 0.5f, d, d);
        }

        // The centre lies 640 below the deck's edge and the radius is 660, so only a cap 20 pixels
        // high rises above it. The sky clip removes the rest.
        const juce::Point<float> planet (0.84f * W, T + 640.0f);
        g.setColour (Colour (0xff0d0a07));
        fillDisc (g, planet, 660.0f);

        // The glow goes from the outside in, from radius 672 at opacity 0.045 to radius 662 at
        // 0.27. The rings are 2.5 wide but 2 apart, so they overlap and leave no gaps.
        for (int i = 1; i <= 6; ++i)
        {
            g.setColour (palette::orange.withAlpha (0.045f * (float) i));
            strokeCircle (g, planet, 660.0f + 2.0f * (float) (7 - i), 2.5f);
        }

        g.setColour (palette::amber.withAlpha ((juce::uint8) 0xbf));
        strokeCircle (g, planet, 660.0f, 1.4f);
    }

    juce::Path edge;
    edge.startNewSubPath (0.0f, T - 16.0f);
    edge.lineTo (44.0f, T);
    edge.lineTo (W - 44.0f, T);
    edge.lineTo (W, T - 16.0f);

    // The 9 pixel dark stroke goes first. The 6 pixel metal stroke on top leaves 1.5 pixels of it
    // showing on each side as an outline.
    g.setColour (Colour (0xff070809));
    g.strokePath (edge, juce::PathStrokeType (9.0f));
    g.setGradientFill (verticalGradient (Colour (0xff6a6e75), T - 4.0f, Colour (0xff23262a), T + 4.0f));
    g.strokePath (edge, juce::PathStrokeType (6.0f));

    for (auto sx = 70.0f; sx < W - 60.0f; sx += 64.0f)
        drawScrew (g, { sx, T }, 1.8f);

    return image;
}

juce::Image grainImage()
{
    // The initialiser runs once, even when several threads make the first call together. A
    // juce::Image shares its pixels when copied, so callers must not paint into the returned tile.
    static const juce::Image grain = []
    {
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        juce::Random random (22434);

        for (int y = 0; y < 256; ++y)
        {
            for (int x = 0; x < 256; ++x)
            {
                // Each pixel is black or white with equal chance. The cubed second number keeps
                // most of them nearly transparent: 0.5 gives an alpha of 4, and the ceiling is 34.
                const auto grey = (juce::uint8) (random.nextFloat() >= 0.5f ? 255 : 0);
                const auto u2 = random.nextFloat();
                image.setPixelAt (x, y, Colour (grey, grey, grey, (juce::uint8) (34.0f * u2 * u2 * u2)));
            }
        }

        return image;
    }();

    return grain;
}

void drawGrain (juce::Graphics& g, juce::Rectangle<float> area, float opacity)
{
    // The tiles start at (0, 0) of the graphics and not at the area's corner, so areas painted
    // side by side show one unbroken grain.
    g.setTiledImageFill (grainImage(), 0, 0, opacity);
    g.fillRect (area);
}

void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, float lineWidth, float level)
{
    const auto opacity = juce::jlimit (0.0f, 1.0f, level);
    // The middle stop is given without alpha in the look's colour notes: it is an opaque grey-beige.
    ColourGradient ring (palette::yellow.withAlpha (opacity), centre.x, centre.y - radius,
                         palette::blue.withAlpha (opacity), centre.x, centre.y + radius, false);
    // All three stops share one opacity, so the ring fades evenly as the level drops.
    ring.addColour (0.5, Colour (0xffa39c8e).withAlpha (opacity));

    g.setGradientFill (ring);
    strokeCircle (g, centre, radius, lineWidth);
}

void drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float fontHeight,
                   juce::Colour colour, juce::Justification justification, float glow, bool display)
{
    g.setFont (display ? displayFont (fontHeight) : uiFont (fontHeight));

    if (glow > 0.0f)
    {
        g.setColour (colour.withAlpha (0.1f * glow));

        // The glow is twelve faint copies of the text, shifted by 4.2, 2.8 and then 1.4 pixels in
        // four directions. They overlap most near the letters, where the glow is strongest.
        // withAlpha() replaces the colour's own alpha instead of scaling it.
        for (int n = 3; n >= 1; --n)
        {
            const auto step = 1.4f * (float) n;

            for (auto offset : { juce::Point<float> (-step, 0.0f), juce::Point<float> (step, 0.0f),
                                 juce::Point<float> (0.0f, -step), juce::Point<float> (0.0f, step) })
                g.drawText (text, area + offset, justification, false);
        }
    }

    g.setColour (colour);
    g.drawText (text, area, justification, false);
    // The text has been drawn at the requested size whether it fits or not. The measurement here
    // only informs the observer.
    reportPlacedText ({ text, area, g.getCurrentFont(), 1, fitsOnOneLine (text, g.getCurrentFont(), area) });
}

// The bars are centred on the rectangle's edges, so they stick out by 1 pixel. The two bars of a
// corner overlap in one pixel, which shows when the colour is translucent.
void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float length)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight(), L = length;

    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (x, y - 1.0f, L, 2.0f));
    g.fillRect (juce::Rectangle<float> (x - 1.0f, y, 2.0f, L));
    g.fillRect (juce::Rectangle<float> (x + w - L, y - 1.0f, L, 2.0f));
    g.fillRect (juce::Rectangle<float> (x + w - 1.0f, y, 2.0f, L));
    g.fillRect (juce::Rectangle<float> (x, y + h - 1.0f, L, 2.0f));
    g.fillRect (juce::Rectangle<float> (x - 1.0f, y + h - L, 2.0f, L));
    g.fillRect (juce::Rectangle<float> (x + w - L, y + h - 1.0f, L, 2.0f));
    g.fillRect (juce::Rectangle<float> (x + w - 1.0f, y + h - L, 2.0f, L));
}

void drawHazardFrame (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const juce::Graphics::ScopedSaveState saved (g);

    juce::Path outline;
    outline.addRoundedRectangle (area, cornerRadius);
    g.reduceClipRegion (outline);

    g.setColour (Colour (0xff111216));
    g.fillRect (area);

    g.setColour (palette::lightAmber.withAlpha ((juce::uint8) 0xe6));

    // Each stripe is 9 wide in a period of 18 and leans by the full height, which makes 45
    // degrees. Starting at x - h is what fills the upper left corner: that first stripe meets the
    // top edge at x. The clip trims the excess.
    for (auto c = x - h; c < x + w + h; c += 18.0f)
    {
        juce::Path stripe;
        stripe.startNewSubPath (c, y + h);
        stripe.lineTo (c + 9.0f, y + h);
        stripe.lineTo (c + 9.0f + h, y);
        stripe.lineTo (c + h, y);
        stripe.closeSubPath();
        g.fillPath (stripe);
    }
}

//==============================================================================
juce::Font shrinkToWidth (const juce::String& text, juce::Font start, float maxWidth, float minHeight)
{
    auto font = start;

    // A start at or below minHeight is returned unchanged and unmeasured. From 13.3 with a floor
    // of 10 the heights are 12.8, 12.3 and so on to 10.3, then 10, where the loop ends without
    // measuring again.
    while (font.getHeight() > minHeight)
    {
        if (font.getStringWidthFloat (text) <= maxWidth)
            break;

        // A start between two half pixels (0.42 of a button's height) would step below the floor.
        font = font.withHeight (juce::jmax (font.getHeight() - 0.5f, minHeight));
    }

    return font;
}

juce::Font fitFont (const juce::String& text, float maxWidth)
{
    return shrinkToWidth (text, uiFont (15.0f), maxWidth, 10.0f);
}

//==============================================================================
juce::StringArray wrapText (const juce::String& text, const juce::Font& font, float width)
{
    // Pieces that may not be split: a word with the spaces after it, or one CJK character with any
    // closing punctuation or small kana that follows (and any opening bracket before it), or a run
    // of katakana.
    juce::StringArray pieces;
    // The work is done in two passes: the first cuts the text into pieces that must stay whole,
    // the second fills lines with as many pieces as the width holds.
    juce::String piece;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // At the end of the text this reads the terminator, so next is 0 there. The tests below
        // rely on that.
        const auto next = *p;

        if (c == '\n')
        {
            // A newline becomes a piece of its own, which the second pass recognises. The piece
            // before it may be empty, so two newlines in a row give an empty line.
            pieces.add (piece);
            pieces.add ("\n");
            piece.clear();
            continue;
        }

        piece += juce::String::charToString (c);

        // A break comes after the last of a run of spaces, so "ab  cd" gives "ab  " and "cd". It
        // also comes next to a CJK character on either side, unless that would start a line with
        // closing punctuation or small kana, end one with an opening bracket, or split a katakana
        // run. A space that follows stays with the piece before it.
        const bool breakAfter = (c == ' ' && next != ' ')
                                || ((isCjkCharacter (c) || isCjkCharacter (next)) && next != 0 && next != ' '
                                    && ! closesCjkText (next) && ! isSmallKana (next) && ! opensCjkText (c)
                                    && ! (isKatakana (c) && isKatakana (next))
                                    && ! juce::CharacterFunctions::isWhitespace (c));

        if (breakAfter || next == 0)
        {
            pieces.add (piece);
            piece.clear();
        }
    }

    if (piece.isNotEmpty())
        pieces.add (piece);

    juce::StringArray lines;
    juce::String line;

    for (const auto& next : pieces)
    {
        if (next == "\n")
        {
            lines.add (line.trimEnd());
            line.clear();
            continue;
        }

        // Spaces at the end are not counted, so they never push a word to the next line. The first
        // test keeps an overlong piece from leaving an empty line before it. If each character is
        // 10 wide, "ab cde fg" at width 60 becomes "ab cde" and "fg".
        if (line.isNotEmpty() && font.getStringWidthFloat ((line + next).trimEnd()) > width)
        {
            lines.add (line.trimEnd());
            line = next;
        }
        else
        {
            line += next;
        }
    }

    // An empty text still gives one empty line, so the result has at least one entry. A newline at
    // the very end adds no line.
    if (line.isNotEmpty() || lines.isEmpty())
        lines.add (line.trimEnd());

    return lines;
}

bool fitsOnOneLine (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box)
{
    // Only the width is compared. Callers that care about the height check it themselves.
    return font.getStringWidthFloat (text) <= box.getWidth() + 0.5f;
}

TextFit fitTextToBox (const juce::String& text, juce::Font start, juce::Rectangle<float> box, int maxLines, float minHeight)
{
    // At each size one line is tried first, then wrapping, so a wrapped text at a larger size wins
    // over a single line at a smaller one. From 14 down to 9 there are eleven sizes. A start below
    // minHeight is raised to it.
    for (auto h = juce::jmax (start.getHeight(), minHeight);; h = juce::jmax (h - 0.5f, minHeight))
    {
        const auto font = start.withHeight (h);

        if (fitsOnOneLine (text, font, box) && h <= box.getHeight() + 2.0f)
            return { font, juce::StringArray (text), true };

        if (maxLines >= 2)
        {
            const auto lines = wrapText (text, font, box.getWidth());
            // wrapText() leaves an overlong word whole on its line, so the line count alone does
            // not prove that the text fits the width.
            const auto allFit = std::all_of (lines.begin(), lines.end(),
                                             [&] (const juce::String& line) { return fitsOnOneLine (line, font, box); });

            // Three lines at 14 take 42 pixels and are accepted in a box at least 41 high.
            if (allFit && lines.size() <= maxLines && (float) lines.size() * h <= box.getHeight() + 1.0f)
                return { font, lines, true };
        }

        // The smallest size has failed too. This is the exit that ends the loop for a text that
        // never fits.
        if (h <= minHeight)
            return { font, juce::StringArray (text), false };
    }
}

void drawTextFit (juce::Graphics& g, const TextFit& fit, juce::Rectangle<float> box, juce::Justification justification)
{
    g.setFont (fit.font);

    if (fit.lines.size() <= 1)
    {
        const auto text = fit.lines[0];
        // Without an ellipsis, drawText() drops the characters that overrun its area, so the area
        // is widened with 2 pixels to spare.
        const auto needed = fit.font.getStringWidthFloat (text) + 2.0f;
        auto area = box;

        if (needed > box.getWidth())
        {
            // The extra width spreads to both sides unless the text is aligned to one. With a box
            // from 10 to 110 and 120 needed, centred text gets 0 to 120, left-aligned 10 to 130
            // and right-aligned -10 to 110.
            area = box.withSizeKeepingCentre (needed, box.getHeight());

            if (justification.testFlags (juce::Justification::left))
                area.setX (box.getX());
            else if (justification.testFlags (juce::Justification::right))
                area.setX (box.getRight() - needed);
        }

        g.drawText (text, area, justification, false);
        return;
    }

    const auto lineHeight = fit.font.getHeight();
    const auto total = lineHeight * (float) fit.lines.size();
    // Centred unless a top or bottom flag says otherwise: three lines of 14 in a box 50 high start
    // 4 pixels down.
    auto top = box.getY() + (box.getHeight() - total) * 0.5f;

    if (justification.testFlags (juce::Justification::top))
        top = box.getY();
    else if (justification.testFlags (juce::Justification::bottom))
        top = box.getBottom() - total;

    // The block's vertical place is already in top, so each line keeps only the horizontal flags
    // within its own row.
    const juce::Justification eachLine (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);

    for (int i = 0; i < fit.lines.size(); ++i)
        g.drawText (fit.lines[i], juce::Rectangle<float> (box.getX(), top + lineHeight * (float) i, box.getWidth(), lineHeight),
                    eachLine, false);
}

void drawFittingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                      juce::Justification justification, int maxLines, float minHeight, bool ellipsisIfTooLong)
{
    // The search starts from the graphics' current font, so callers set it first. Both branches
    // below leave the fitted font set, so callers must set it again before the next text.
    const auto fit = fitTextToBox (text, fontForText (g.getCurrentFont(), text), box, maxLines, minHeight);

    if (fit.fits || ! ellipsisIfTooLong)
    {
        drawTextFit (g, fit, box, justification);
    }
    else
    {
        g.setFont (fit.font);
        g.drawText (text, box, justification, true);
    }

    // The observer gets the caller's box, not the widened area, and the whole text even when an
    // ellipsis cut it.
    reportPlacedText ({ text, box, fit.font, fit.lines.size(), fit.fits });
}

void setTextObserver (std::function<void (const PlacedText&)> observer)
{
    textObserver() = std::move (observer);
}

void reportPlacedText (const PlacedText& placed)
{
    // The observer runs in place, not from a copy, so it must not replace itself while it is being
    // called.
    if (auto& observer = textObserver())
        observer (placed);
}

} // namespace tk::space
