#pragma once

#include "ui/Updates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

/** The one-line banner in the control deck that announces a newer release: DOWNLOAD, WHAT'S NEW
    (only when the release has a page) and a square skip button "x". Hidden until setRelease().

    The buttons carry component IDs for tests: "download", "whatsNew" and "skip". Links are opened
    through openLink, which tests replace so that no browser starts. Message thread only. */
class UpdateNotice final : public juce::Component
{
public:
    UpdateNotice();

    //==============================================================================
    /** Where the buttons and the announcement go in a banner of this size. */
    struct Layout
    {
        juce::Rectangle<int> skip, download, whatsNew, text;
    };

    /** From the right: the square skip button, DOWNLOAD (at most 110 wide), then, when shown,
        WHAT'S NEW (at most 120 wide), 4 px apart and 3 px in from the edges; the text takes the room
        left of the leftmost button. Never negative. */
    [[nodiscard]] static Layout layoutFor (int width, int height, bool showsWhatsNew) noexcept;

    //==============================================================================
    /** Stores the release, shows WHAT'S NEW only when it has a page, shows the banner and lays it out. */
    void setRelease (const updates::Release& release);
    [[nodiscard]] const updates::Release& getRelease() const noexcept { return release; }

    /** The captions, the tooltip and the announcement in the current language. */
    void refreshTexts();

    /** The announcement for a version, in the current language. */
    [[nodiscard]] static juce::String announcement (const juce::String& version);

    /** Called with the skipped version after the banner is hidden. */
    std::function<void (const juce::String& version)> onSkip;

    /** Opens a web address; returns whether an opener could be started. Defaults to the system's
        browser (https:// links only, never through a shell). */
    std::function<bool (const juce::String& link)> openLink;

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    void downloadClicked();
    void whatsNewClicked();
    void skipClicked();

    updates::Release release;
    juce::TextButton downloadButton, whatsNewButton, skipButton { "x" };
    juce::Rectangle<int> textArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};

/** Starts the system's web browser on an https:// link, without a shell and without waiting for it.
    False for any other link or when no opener could be started. Message thread. */
bool openInWebBrowser (const juce::String& link);

} // namespace tk
