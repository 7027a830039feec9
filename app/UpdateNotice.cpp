/*
 * Shows that a new version is available, with buttons to download it, read about it or skip it.
 * setRelease fills in the release and shows the notice; the buttons then act on that stored
 * release through the openLink and onSkip callbacks. Layout is computed by a function of size and
 * visible buttons alone, and the text area it yields is kept for painting.
 */
#include "app/UpdateNotice.h"

#include "core/Translation.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ShowInFileBrowser.h"

namespace tk
{

UpdateNotice::UpdateNotice() : openLink (openInWebBrowser)
{
    downloadButton.setComponentID ("download");
    whatsNewButton.setComponentID ("whatsNew");
    skipButton.setComponentID ("skip");
    for (auto* b : { &downloadButton, &whatsNewButton, &skipButton })
    {
        // The buttons share one look and leave the keyboard focus where it was.
        b->setColour (juce::TextButton::buttonColourId, space::palette::amber);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    downloadButton.onClick = [this] { downloadClicked(); };
    whatsNewButton.onClick = [this] { whatsNewClicked(); };
    skipButton.onClick = [this] { skipClicked(); };
    refreshTexts();
}

// Places everything from the right edge leftwards. At 600 x 36 with all buttons, skip is a
// 30-pixel square at x = 566, download starts at 452, what's new at 328, and the text gets 24 to
// 320.
UpdateNotice::Layout UpdateNotice::layoutFor (int w, int h, bool showsWhatsNew) noexcept
{
    const int iw = std::max (0, w - 8);
    const int ih = std::max (0, h - 6);
    Layout l;

    const int s = std::min (iw, ih);
    l.skip = { iw - s + 4, 3, s, ih };

    // Each button takes what is left between the inner left edge (x = 4) and the one to its right.
    const auto placeLeftOf = [ih] (int rightEdge, int widest)
    {
        // In a narrow strip a button shrinks, down to a width of 0, before it would cross the left
        // edge.
        const int width = juce::jlimit (0, widest, rightEdge - 4);
        return juce::Rectangle<int> { rightEdge - width, 3, width, ih };
    };
    l.download = placeLeftOf (l.skip.getX() - 4, 110);
    int leftmost = l.download.getX();
    if (showsWhatsNew)
    {
        l.whatsNew = placeLeftOf (l.download.getX() - 4, 120);
        leftmost = l.whatsNew.getX();
    }

    // Normally 24, clear of the dot painted from 11 to 19; it moves left only when the buttons
    // come too close.
    const int x = std::min (24, leftmost - 8);
    l.text = { x, 2, std::max (0, leftmost - x - 8), std::max (0, h - 4) };
    return l;
}

void UpdateNotice::setRelease (const updates::Release& newRelease)
{
    release = newRelease;
    // Must come before resized(), which reads this button's visibility to decide whether it gets
    // space.
    whatsNewButton.setVisible (release.page.isNotEmpty());
    setVisible (true);
    // Called directly because a new release can change the buttons without changing the notice's
    // size.
    resized();
    repaint();
}

// Button texts are translated once, here, so this has to run again after a language change. The
// announcement is translated at each paint and needs only the repaint.
void UpdateNotice::refreshTexts()
{
    downloadButton.setButtonText (translate ("DOWNLOAD"));
    whatsNewButton.setButtonText (translate ("WHAT'S NEW"));
    skipButton.setTooltip (translate ("Skip this version"));
    repaint();
}

juce::String UpdateNotice::announcement (const juce::String& version)
{
    return translate ("Tiklo %1 is available.", version);
}

void UpdateNotice::downloadClicked()
{
    if (openLink != nullptr)
        (void) openLink (release.linkToOpen());
}

void UpdateNotice::whatsNewClicked()
{
    // The button is hidden for a release without a page; a click that arrives anyway opens the
    // home page.
    if (openLink != nullptr)
        (void) openLink (release.page.isNotEmpty() ? release.page : updates::homePage());
}

void UpdateNotice::skipClicked()
{
    // Hidden first, so the notice is already gone when onSkip runs.
    setVisible (false);
    if (onSkip != nullptr)
        onSkip (release.version);
}

void UpdateNotice::resized()
{
    const auto l = layoutFor (getWidth(), getHeight(), whatsNewButton.isVisible());
    skipButton.setBounds (l.skip);
    downloadButton.setBounds (l.download);
    whatsNewButton.setBounds (l.whatsNew);
    textArea = l.text;
}

void UpdateNotice::paint (juce::Graphics& g)
{
    namespace palette = space::palette;
    const auto w = (float) getWidth(), h = (float) getHeight();

    space::drawMetalPlate (g, { 0.0f, 0.0f, w, h }, 6.0f, 1.0f);
    const juce::Rectangle<float> screen { 3.0f, 3.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, h - 6.0f) };
    g.setColour (juce::Colour (0xf20d0e10));
    g.fillRoundedRectangle (screen, 4.0f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 140));
    g.drawRoundedRectangle (screen, 4.0f, 1.0f);
    g.setColour (palette::amber);
    g.fillEllipse (11.0f, (h - 6.0f) / 2.0f - 1.0f, 8.0f, 8.0f);

    g.setColour (palette::cream);
    g.setFont (space::uiFont (12.5f));
    space::drawFittingText (g, announcement (release.version), textArea.toFloat(), juce::Justification::centredLeft, 2);
}

//==============================================================================
bool openInWebBrowser (const juce::String& link)
{
    // Only https links are opened, in upper or lower case, and none containing a line break;
    // anything else returns false without starting a browser.
    if (! link.startsWithIgnoreCase ("https://") || link.containsAnyOf ("\r\n"))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    return startSystemOpener (link);
   #else
    return juce::URL (link).launchInDefaultBrowser();
   #endif
}

} // namespace tk
