/*
 * Paints the program's buttons, switches, labels, alert boxes, menus and sliders as metal
 * hardware, overriding JUCE's V4 look. A component's "kind" property selects its variant:
 * styleOf() turns it into a button style, and "languages" marks a combo box whose entries need the
 * language-names font. For a text button, JUCE calls drawButtonBackground() and then
 * drawButtonText(); the two compute the same screen or knob face separately, so their margins must
 * change together. Fonts are fetched from the functions in ui/Fonts.h at each paint, so a language
 * change needs only a repaint.
 */
#include "ui/LookAndFeel.h"

#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace tk::space
{
namespace
{
using juce::Colour;
using juce::ColourGradient;

const juce::Identifier kindProperty { "kind" };
constexpr auto languagesKind = "languages";

// The message-box icon stays inside the 80-pixel column JUCE's alert window keeps free left of its text.
constexpr int alertIconColumn = 80;
// The badge spans 20 to 60 pixels, leaving 20 free before the text begins.
constexpr float alertIconLeft = 20.0f, alertIconSize = 40.0f;

ColourGradient verticalGradient (Colour top, float topY, Colour bottom, float bottomY)
{
    return ColourGradient (top, 0.0f, topY, bottom, 0.0f, bottomY, false);
}

// Draws a round knob within radius r: a metal rim with notches and a coloured face of radius R
// inside it. A button 100 pixels square gives r = 49 and R = 40, or 41 while pressed, so a press
// shows as a slightly larger face.
void drawEngageKnob (juce::Graphics& g, const juce::Button& button, juce::Point<float> centre, float r,
                     bool highlighted, bool pressed)
{
    const auto cx = centre.x, cy = centre.y;

    g.setGradientFill (ColourGradient (Colour (0xff767d8c), cx, cy - r, Colour (0xff1a1d24), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (Colour (0xff0b0d12));

    // Cuts 36 notches, one every 10 degrees, each running from 5 to 1.5 pixels inside the edge of
    // the rim.
    for (int i = 0; i < 36; ++i)
    {
        const auto angle = (float) i / 36.0f * juce::MathConstants<float>::twoPi;
        const auto c = std::cos (angle), s = std::sin (angle);
        g.drawLine (cx + c * (r - 5.0f), cy + s * (r - 5.0f), cx + c * (r - 1.5f), cy + s * (r - 1.5f), 1.2f);
    }

    // The toggled state wins over the button's own accent, so a knob that is on is green.
    const auto base = button.getToggleState() ? palette::green : accentOf (button);
    const auto R = r - 9.0f + (pressed ? 1.0f : 0.0f);

    // A knob with r of 9 or less, or 8 or less while pressed, has no room for a face and shows
    // only its rim.
    if (R <= 0.0f)
        return;

    const auto opacity = button.isEnabled() ? 1.0f : 0.4f;
    // A radial gradient whose bright centre lies up and to the left of the knob's middle, as if
    // lit from there. It is darkest at the distance of the bottom edge.
    g.setGradientFill (ColourGradient (base.brighter (0.5f).withAlpha (opacity), cx - 0.3f * R, cy - 0.4f * R,
                                       base.darker (0.6f).withAlpha (opacity), cx, cy + R, true));
    g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);

    g.setColour (palette::white.withAlpha (highlighted ? 0.35f : 0.2f));
    g.fillEllipse (cx - 0.55f * R, cy - 0.75f * R, 1.1f * R, 0.6f * R);
}

// Draws a metal plate with a screen set 3 pixels inside it. The origin serves as both x and y,
// because the margin is the same on the left and at the top.
void drawPlateButton (juce::Graphics& g, const juce::Button& button, ButtonStyle style, float origin,
                      float boxWidth, float boxHeight, bool highlighted, bool pressed)
{
    const auto accent = accentOf (button);
    const auto isEnabled = button.isEnabled();

    drawMetalPlate (g, { origin, origin, boxWidth, boxHeight }, 6.0f, highlighted ? 1.15f : 1.0f);

    // A press moves the screen down by one pixel while the plate stays put. The sizes are clamped
    // at zero for buttons smaller than the plate's border.
    const juce::Rectangle<float> screen (origin + 3.0f, origin + 3.0f + (pressed ? 1.0f : 0.0f),
                                         juce::jmax (boxWidth - 6.0f, 0.0f), juce::jmax (boxHeight - 6.0f, 0.0f));

    // Only a plain button that is off has a dark screen with a faint accent outline. A launch
    // button, or one that is toggled on, goes on to the lit screen below.
    if (! button.getToggleState() && style == ButtonStyle::plain)
    {
        g.setGradientFill (verticalGradient (Colour (0xff17191c), screen.getY(), Colour (0xff0a0b0c), screen.getBottom()));
        g.fillRoundedRectangle (screen, 4.0f);
        g.setColour (accent.withAlpha (highlighted && isEnabled ? 0.35f : 0.12f));
        // The half-pixel inset keeps the one-pixel outline on whole pixels inside the screen.
        g.drawRoundedRectangle (screen.getX() + 0.5f, screen.getY() + 0.5f, screen.getWidth() - 1.0f,
                                screen.getHeight() - 1.0f, 4.0f, 1.0f);
        return;
    }

    const auto opacity = isEnabled ? 1.0f : 0.35f;
    g.setGradientFill (verticalGradient (accent.brighter (0.35f).withAlpha (opacity), screen.getY(),
                                         accent.darker (0.25f).withAlpha (opacity), screen.getBottom()));
    g.fillRoundedRectangle (screen, 4.0f);

    g.setColour (palette::white.withAlpha (highlighted ? 0.28f : 0.16f));
    // The gloss covers the upper part of the screen: a screen 30 pixels high gets 30 * 0.42 - 3 =
    // 9.6 pixels. The inner and outer clamps keep tiny buttons from producing a negative size.
    g.fillRoundedRectangle (screen.getX() + 2.0f, screen.getY() + 1.5f, juce::jmax (screen.getWidth() - 4.0f, 0.0f),
                            juce::jmax (juce::jmax (screen.getHeight() * 0.42f, 0.0f) - 3.0f, 0.0f), 3.0f);
}
} // namespace

//==============================================================================
juce::String kindOf (const juce::Component& component)
{
    // A component without the property gives an empty string, which matches no kind.
    return component.getProperties()[kindProperty].toString();
}

ButtonStyle styleOf (const juce::Component& component)
{
    const auto kind = kindOf (component);

    if (kind == "engage")
        return ButtonStyle::engage;

    if (kind == "launch")
        return ButtonStyle::launch;

    // Unknown kinds end here too, so a misspelt kind draws as a plain button without any error.
    return ButtonStyle::plain;
}

juce::Colour accentOf (const juce::Button& button)
{
    // With inheritance off, this finds the colour set on the button itself or else the look's
    // default. The constructor sets that default to palette::panel, which therefore means "no
    // accent chosen" and becomes amber. A button given palette::panel explicitly turns amber as
    // well.
    const auto own = button.findColour (juce::TextButton::buttonColourId, false);
    return own == palette::panel ? palette::amber : own;
}

float captionStartHeight (ButtonStyle style, int buttonHeight) noexcept
{
    if (style == ButtonStyle::engage)
        return 17.0f;

    // 42 percent of the height, capped: a 30-pixel button starts at 12.6, and from 41 pixels
    // upwards the result is 17.
    return juce::jmin (0.42f * (float) buttonHeight, 17.0f);
}

juce::Font captionFont (const juce::String& caption, ButtonStyle style, int width, int height)
{
    // These margins must match the ones in captionBox(), or the font would be sized for a
    // different width than the box it is tested against.
    const auto margin = style == ButtonStyle::launch ? 26.0f : 14.0f;
    return shrinkToWidth (caption, uiFont (captionStartHeight (style, height)), (float) width - margin, 9.0f);
}

//==============================================================================
LookAndFeel::LookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, palette::window);
    // Also the marker that accentOf() compares with, so changing this colour alone would give
    // every button without its own accent the new colour in place of amber.
    setColour (juce::TextButton::buttonColourId, palette::panel);
    setColour (juce::TextButton::textColourOffId, palette::cream);
    setColour (juce::TextButton::textColourOnId, palette::window);
    setColour (juce::ToggleButton::textColourId, palette::cream);
    setColour (juce::Slider::thumbColourId, palette::lightAmber);
    setColour (juce::Slider::trackColourId, palette::orange);
    setColour (juce::Slider::backgroundColourId, palette::grooveGrey);
    setColour (juce::AlertWindow::backgroundColourId, Colour (0xff1d2024));
    setColour (juce::AlertWindow::textColourId, palette::cream);
    setColour (juce::AlertWindow::outlineColourId, palette::amber);
    setColour (juce::PopupMenu::backgroundColourId, Colour (0xff1d2024));
    setColour (juce::PopupMenu::textColourId, palette::cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::amber.withAlpha ((juce::uint8) 0x40));
    setColour (juce::ComboBox::backgroundColourId, Colour (0xff16181b));
    setColour (juce::ComboBox::outlineColourId, Colour (0xff4a4f55));
    setColour (juce::ComboBox::textColourId, palette::cream);
    setColour (juce::ComboBox::arrowColourId, palette::amber);
}

// Answers for fonts that name no typeface of their own. JUCE caches the answer, which is why
// languageChanged() has to clear the typeface cache.
juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return uiTypeface();
}

// The colour parameter is ignored; the drawing functions ask accentOf() for the button's accent
// instead. One pixel is left free on each side.
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool pressed)
{
    const auto style = styleOf (button);
    auto boxWidth = juce::jmax ((float) button.getWidth() - 2.0f, 0.0f);
    auto boxHeight = juce::jmax ((float) button.getHeight() - 2.0f, 0.0f);

    if (style == ButtonStyle::engage)
    {
        const juce::Point<float> centre (1.0f + boxWidth * 0.5f, 1.0f + boxHeight * 0.5f);
        drawEngageKnob (g, button, centre, juce::jmin (boxWidth, boxHeight) * 0.5f, highlighted, pressed);
        return;
    }

    auto origin = 1.0f;

    if (style == ButtonStyle::launch)
    {
        // The hazard frame takes 6 pixels on each side, so the plate starts at 1 + 6 = 7 and is 12
        // smaller both ways. A 100 by 40 button has a 98 by 38 frame around an 86 by 26 plate.
        drawHazardFrame (g, { 1.0f, 1.0f, boxWidth, boxHeight }, 8.0f);
        boxWidth = juce::jmax (boxWidth - 12.0f, 0.0f);
        boxHeight = juce::jmax (boxHeight - 12.0f, 0.0f);
        origin = 7.0f;
    }

    drawPlateButton (g, button, style, origin, boxWidth, boxHeight, highlighted, pressed);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return uiFont (captionStartHeight (ButtonStyle::plain, buttonHeight));
}

// Gives the area a caption may fill, in the button's own coordinates. It repeats the geometry of
// the background drawing, including the one-pixel drop while pressed.
juce::Rectangle<float> captionBox (ButtonStyle style, int width, int height, bool pressed)
{
    const auto w = (float) width, h = (float) height;

    if (style == ButtonStyle::engage)
    {
        // Inside the round face of radius R: 1.8 R wide and 0.8 R high, whose corners stay on the face.
        const auto face = juce::jmax (juce::jmin (w - 2.0f, h - 2.0f) * 0.5f - 9.0f, 0.0f);
        // The box's corners lie at sqrt(0.9² + 0.4²) = 0.985 of the radius, just inside the
        // circle. A 100-pixel knob has a face of 40 and so a box of 72 by 32.
        return juce::Rectangle<float> (1.8f * face, 0.8f * face).withCentre ({ w * 0.5f, h * 0.5f + (pressed ? 1.0f : 0.0f) });
    }

    const auto margin = style == ButtonStyle::launch ? 26.0f : 14.0f;
    const auto inset = style == ButtonStyle::launch ? 10.0f : 4.0f;   // the lit screen inside plate and frame
    // For a 100 by 40 button this gives 86 by 32 at (7, 4) when plain and 74 by 20 at (13, 10) for
    // launch. The insets equal the top of the screen in drawPlateButton(): 1 + 3 and 7 + 3.
    return { margin * 0.5f, inset + (pressed ? 1.0f : 0.0f), juce::jmax (w - margin, 0.0f), juce::jmax (h - 2.0f * inset, 0.0f) };
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool pressed)
{
    const auto style = styleOf (button);
    const auto w = button.getWidth(), h = button.getHeight();
    const auto caption = button.getButtonText();
    // Lit screens and knob faces take dark text; the dark screen of a plain button that is off
    // takes text in the accent colour.
    const auto isDark = button.getToggleState() || style != ButtonStyle::plain;

    auto colour = isDark ? Colour (0xff0b0d14) : accentOf (button).withAlpha ((juce::uint8) 0xbf);
    // withAlpha() replaces the alpha rather than scaling it, so disabled captions end at 0.3
    // whichever colour was chosen.
    if (! button.isEnabled())
        colour = colour.withAlpha (0.3f);

    g.setColour (colour);
    const auto box = captionBox (style, w, h, pressed);
    auto font = captionFont (caption, style, w, h);

    // A caption that fits on one line sits centred on the whole button, as it always has; one that
    // fits nowhere at the smallest size takes two lines where the screen is tall enough.
    if (style != ButtonStyle::engage && fitsOnOneLine (caption, font, box))
    {
        g.setFont (font);
        g.drawText (caption, juce::Rectangle<int> (6, pressed ? 1 : 0, juce::jmax (w - 12, 0), juce::jmax (h, 0)),
                    juce::Justification::centred, false);
        // The box is reported, not the wider rectangle passed to drawText(), because the fit was
        // tested against the box.
        reportPlacedText ({ caption, box, font, 1, true });
        return;
    }

    // Starts again from the full caption height, not from the font already shrunk for one line,
    // since two lines may allow larger text.
    const auto fit = fitTextToBox (caption, uiFont (captionStartHeight (style, h)), box, 2, 9.0f);
    drawTextFit (g, fit, box, juce::Justification::centred);
    reportPlacedText ({ caption, box, fit.font, fit.lines.size(), fit.fits });
}

// Draws a lever switch in the first 40 pixels, a lamp to its right and the caption from x = 58.
// The lamp ends at 40 + 2 + 10 = 52, which leaves a gap of 6 pixels.
void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto sw = juce::jmin (w, 40.0f);
    const auto cx = sw * 0.5f, cy = h * 0.5f;
    const auto isOn = button.getToggleState();

    drawMetalPlate (g, { cx - 13.0f, cy - 15.0f, 26.0f, 30.0f }, 4.0f, 0.9f);
    drawScrew (g, { cx, cy - 11.0f }, 2.0f);
    drawScrew (g, { cx, cy + 11.0f }, 2.0f);

    g.setColour (Colour (0xff2a2e37));
    g.fillEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);

    // The lever points up when on and down when off.
    const auto tipY = isOn ? cy - 14.0f : cy + 14.0f;
    juce::Path lever;
    lever.startNewSubPath (cx - 2.5f, cy);
    lever.lineTo (cx - 1.5f, tipY);
    lever.lineTo (cx + 1.5f, tipY);
    lever.lineTo (cx + 2.5f, cy);
    lever.closeSubPath();
    lever.addEllipse (cx - 4.0f, tipY - 4.0f, 8.0f, 8.0f);
    g.setGradientFill (ColourGradient (Colour (0xffe6e9ef), cx - 3.0f, 0.0f, Colour (0xff7d8494), cx + 3.0f, 0.0f, false));
    g.fillPath (lever);

    if (isOn)
    {
        // The halo is drawn before the lamp so that the lamp lies on top of it. Both are centred
        // on sw + 7: the halo spans 18 pixels from sw - 2 and the lamp 10 from sw + 2.
        g.setColour (palette::green.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (sw - 2.0f, cy - 9.0f, 18.0f, 18.0f);
        g.setColour (palette::green);
    }
    else
    {
        g.setColour (Colour (0xff1d3a2c));
    }

    g.fillEllipse (sw + 2.0f, cy - 5.0f, 10.0f, 10.0f);

    const auto caption = button.getButtonText();
    const auto opacity = ! button.isEnabled() ? 0.4f : (highlighted ? 1.0f : 0.9f);
    const juce::Rectangle<float> box (58.0f, 0.0f, juce::jmax (w - 60.0f, 0.0f), h);
    g.setColour (palette::cream.withAlpha (opacity));

    // A caption that fits on one line is drawn in a rectangle 2 pixels wider than the box it was
    // tested against, which leaves some slack at the right edge.
    if (const auto font = fitFont (caption, w - 60.0f); fitsOnOneLine (caption, font, box))
    {
        g.setFont (font);
        g.drawText (caption, juce::Rectangle<float> (58.0f, 0.0f, juce::jmax (w - 58.0f, 0.0f), h),
                    juce::Justification::centredLeft, false);
        reportPlacedText ({ caption, box, font, 1, true });
        return;
    }

    // drawFittingText() is passed no font, so the one to start from is set on the graphics context
    // first.
    g.setFont (uiFont (15.0f));
    drawFittingText (g, caption, box, juce::Justification::centredLeft, 2, 9.0f);
}

void LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited its text editor shows the text, so only the background and
    // the outline are drawn here.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;

        // A combo box's text takes the box's font at every paint, so a language chosen after the
        // box was made draws in its own script.
        auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent());
        // The cast gives null for a label that is not a direct child of a combo box, and such a
        // label keeps its own font.
        const auto font = box != nullptr ? getComboBoxFont (*box) : getLabelFont (label);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
        // Allows as many whole lines as the height holds: 40 pixels with a 15-pixel font give 2.
        // The minimum of 1 keeps the text of a very low label from disappearing.
        const auto lines = juce::jmax (1, (int) (area.getHeight() / font.getHeight()));

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        drawFittingText (g, label.getText(), area, label.getJustificationType(), lines, 9.0f);

        // Leaves the outline colour set for the drawRect() call that ends the method.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    // As LookAndFeel_V4 draws it, except the icon: a small badge inside the column the window keeps
    // free for it, where V4's large one reaches under the title and the text.
    const auto cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Must come before the fill: the background below starts one pixel further in and covers the
    // inner part of this stroke, leaving a thin line at the window's edge.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    auto iconSpaceUsed = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        // Alert types other than warning and info get a question mark.
        const auto character = warning ? "!" : (alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?");
        const juce::Rectangle<float> badge ((float) bounds.getX() + alertIconLeft, (float) juce::jmax (textArea.getY(), 0) + 20.0f,
                                            alertIconSize, alertIconSize);
        juce::Path icon;

        if (warning)
            icon.addTriangle (badge.getCentreX(), badge.getY(), badge.getRight(), badge.getBottom(), badge.getX(), badge.getBottom());
        else
            icon.addEllipse (badge);

        g.setColour (warning ? Colour (0x66ff2a00) : palette::amber.withAlpha (0.4f));
        g.fillPath (icon);
        g.setColour (palette::cream);
        g.setFont (uiFont (alertIconSize * 0.62f));
        // The triangle is narrow at the top, so its "!" is centred in the area below the first 10
        // pixels (40 * 0.25). The round badge uses its full height.
        g.drawText (character, badge.withTrimmedTop (warning ? alertIconSize * 0.25f : 0.0f), juce::Justification::centred, false);
        iconSpaceUsed = alertIconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts to the right of the icon column, or at the left edge when the alert has no
    // icon.
    const juce::Rectangle<int> alertBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                            bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, alertBounds.toFloat());
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    // JUCE passes no component here, so the flag set by drawPopupMenuItemWithOptions() tells
    // whether the item being drawn is a language name.
    return isDrawingLanguageNames ? languageNamesFont (15.0f) : uiFont (15.0f);
}

void LookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                                const juce::PopupMenu::Item& item,
                                                const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();
    // Sets the flag for this one item and restores the old value when the method returns, so other
    // menus keep the interface font. A menu without a target component counts as an ordinary one.
    const juce::ScopedValueSetter<bool> languageNames (isDrawingLanguageNames,
                                                       target != nullptr && kindOf (*target) == languagesKind);
    LookAndFeel_V4::drawPopupMenuItemWithOptions (g, area, highlighted, item, options);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Used for the text of the closed box, which drawLabel() paints; the open menu gets its font
    // from getPopupMenuFont().
    return kindOf (box) == languagesKind ? languageNamesFont (15.0f) : uiFont (15.0f);
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    // The fader is drawn for horizontal sliders, the only kind the program shows; others keep V4's drawing.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto left = (float) x, span = (float) width;
    const auto cy = (float) y + (float) height * 0.5f;
    // sliderPos is already a pixel position in the same coordinates as x, not the slider's value.
    const auto thumb = sliderPos;

    const juce::Rectangle<float> groove (left, cy - 4.0f, span, 8.0f);
    g.setColour (Colour (0xff05070b));
    g.fillRoundedRectangle (groove, 4.0f);
    g.setColour (Colour (0xff3a404c));
    g.drawRoundedRectangle (groove, 4.0f, 1.0f);

    g.setGradientFill (ColourGradient (palette::orange.withAlpha ((juce::uint8) 0xcc), left, cy,
                                       palette::lightAmber, thumb, cy, false));
    // The filled part runs from the left end to the thumb; the clamp avoids a negative width if
    // the thumb is left of the groove.
    g.fillRoundedRectangle (left, cy - 2.0f, juce::jmax (thumb - left, 0.0f), 4.0f, 2.0f);

    g.setColour (palette::dimGrey.withAlpha ((juce::uint8) 0x99));

    // Eleven ticks divide the groove into ten equal parts, 20 pixels each on a 200-pixel groove.
    // Those at 0, 5 and 10 are 6 pixels long, the others 3.
    for (int i = 0; i <= 10; ++i)
    {
        const auto tickX = left + (float) i * span / 10.0f;
        g.drawLine (tickX, cy + 7.0f, tickX, i % 5 == 0 ? cy + 13.0f : cy + 10.0f, 1.0f);
    }

    // Drawn after the groove and the ticks so that the cap covers them.
    drawMetalPlate (g, { thumb - 9.0f, cy - 13.0f, 18.0f, 26.0f }, 4.0f, slider.isMouseOverOrDragging() ? 1.25f : 1.05f);

    g.setColour (Colour (0xff20242c));

    for (auto gripY : { cy - 5.0f, cy, cy + 5.0f })
        g.drawLine (thumb - 5.0f, gripY, thumb + 5.0f, gripY, 1.0f);

    g.setColour (palette::orange);
    // The two-pixel line is centred on the thumb position and so marks the exact setting on the
    // wider cap.
    g.fillRect (juce::Rectangle<float> (thumb - 1.0f, cy - 11.0f, 2.0f, 22.0f));
}

int LookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // JUCE shortens a horizontal track by this radius at both ends. The cap reaches only 9 pixels
    // from its centre, so it stays inside the component at either limit; a radius below 9 would
    // clip it.
    return 14;
}

} // namespace tk::space
