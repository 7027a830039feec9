#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The drawing kit of the cockpit look: free functions that paint into a caller's Graphics.

    They keep no state (the grain image aside, made once) and draw their pseudo-random textures
    from generators with fixed seeds, so every paint of the same rectangle gives the same picture.
    Rectangles are (x, y, width, height) in pixels. Message thread (painting) only, except
    renderBackdrop() and grainImage(), which draw no text and may run on any thread. */
namespace tk::space
{

//==============================================================================
/** A brushed metal plate: a vertical gradient whose brightness is scaled by `brightness` (capped at
    full white), faint brushed lines seeded by the plate's position, a top highlight and a dark outline. */
void drawMetalPlate (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float brightness);

/** A slotted screw head of this radius centred on the point. */
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius);

/** A screwed plate holding a dark screen with an amber rim: the body of the settings and export panels. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area);

/** A plate with a recessed screen and, when the title is not empty, a title tab with a status light
    in the accent at the screen's top right. */
void drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, juce::Colour accent);

/** The control deck: a brushed block whose top corners are cut 52 wide and 26 deep, with screws. */
void drawConsole (juce::Graphics& g, juce::Rectangle<float> area);

/** The main window's background, sky, stars, planet and deck edge, as an RGB image. Width and height
    below 1 are taken as 1. Expensive: render once per window size and keep the image. */
[[nodiscard]] juce::Image renderBackdrop (int width, int height, float deckTop);

/** The 256 x 256 film grain tile, made on first use and kept until the process ends. */
[[nodiscard]] juce::Image grainImage();

/** Tiles grainImage() from the origin over the rectangle at this opacity (0..1). */
void drawGrain (juce::Graphics& g, juce::Rectangle<float> area, float opacity);

/** The ring emblem: a circle stroked with a yellow-to-blue gradient, all at `level` (clamped to 0..1). */
void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, float lineWidth, float level);

/** One line of text with an optional glow (glow 0 draws none), in displayFont() when `display` is
    true, else uiFont(); never with an ellipsis. */
void drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float fontHeight,
                   juce::Colour colour, juce::Justification justification, float glow, bool display);

/** Four L-shaped corner marks, 2 pixels thick and `length` long, pointing into the rectangle. */
void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float length);

/** The hazard-striped frame of "launch" buttons, clipped to a rounded rectangle. */
void drawHazardFrame (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);

//==============================================================================
/** The largest uiFont() from 15 down to 10 pixels, in 0.5-pixel steps, in which the text fits on one
    line within maxWidth; 10 when it never fits. */
[[nodiscard]] juce::Font fitFont (const juce::String& text, float maxWidth);

/** The shrinking rule shared by fitFont() and the button captions: from `start`, while the font is
    taller than minHeight and the text is wider than maxWidth, take the same typeface 0.5 pixel
    lower, but never below minHeight. The last font is returned even when the text still does not fit. */
[[nodiscard]] juce::Font shrinkToWidth (const juce::String& text, juce::Font start, float maxWidth, float minHeight);

//==============================================================================
/** How a text fits a box: the font, the lines it is broken into (one unless it fits on no single
    line at any allowed size) and whether it fits whole. */
struct TextFit
{
    juce::Font font;
    juce::StringArray lines;
    bool fits = false;
};

/** The lines of a text broken to a width: at spaces, and between Chinese or Japanese characters
    (never before their closing punctuation). A word wider than the width stays whole on its line. */
[[nodiscard]] juce::StringArray wrapText (const juce::String& text, const juce::Font& font, float width);

/** Fits a text into a box: the largest size from `start` down to minHeight, in 0.5-pixel steps, at
    which it fits on one line or, with maxLines above 1, broken into at most that many lines whose
    height the box holds. When nothing fits, one line at minHeight with fits false. */
[[nodiscard]] TextFit fitTextToBox (const juce::String& text, juce::Font start, juce::Rectangle<float> box,
                                    int maxLines, float minHeight = 9.0f);

/** Draws the lines of a fit in its font and the graphics' colour: one line as JUCE lays it out in the
    box (widened to the text when it does not fit, so it runs over instead of being cut), more lines
    stacked by the font's height on the box's vertical justification. Reports nothing. */
void drawTextFit (juce::Graphics& g, const TextFit& fit, juce::Rectangle<float> box, juce::Justification justification);

/** Draws a text fitted to its box (fitTextToBox() from the graphics' current font) and reports it
    to the text observer. A text that fits nowhere runs over its box at the smallest size, or, when
    `ellipsisIfTooLong` (for names and paths from outside), is cut with an ellipsis on one line. Lines
    are centred on the box's vertical justification; the colour is the graphics' current one. */
void drawFittingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                      juce::Justification justification, int maxLines = 1, float minHeight = 9.0f,
                      bool ellipsisIfTooLong = false);

/** A text as a paint placed it: for checks that nothing drawn is cut or runs out of its box. */
struct PlacedText
{
    juce::String text;
    juce::Rectangle<float> box;
    juce::Font font;
    int lines = 1;
    bool fits = true;
};

/** Sets the function told of every text the drawing kit and the look-and-feel draw (tests use it;
    an empty function stops the reports). Message thread only. */
void setTextObserver (std::function<void (const PlacedText&)> observer);

/** Tells the text observer, when there is one, how a text was placed. */
void reportPlacedText (const PlacedText& placed);

/** True when the text in this font is no wider than the box (half a pixel of slack for rounding). */
[[nodiscard]] bool fitsOnOneLine (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box);

} // namespace tk::space
