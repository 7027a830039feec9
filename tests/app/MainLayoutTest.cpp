// Where the main window puts its parts.

#include "app/MainLayout.h"
#include "app/VocalNotice.h"

#include <gtest/gtest.h>

using namespace tk;

TEST (MainLayout, DeckHeightStaysWithinItsLimits)
{
    // The height is 0.32 of the window's, held between 234 and 270. For 640 that would be 204.8,
    // so the lower limit applies; 780 gives 249.6 as it is; for 1600 it would be 512, so the upper
    // limit applies.
    EXPECT_FLOAT_EQ (deckHeight (640), 234.0f);
    EXPECT_FLOAT_EQ (deckHeight (780), 249.6f);
    EXPECT_FLOAT_EQ (deckHeight (1600), 270.0f);
}

TEST (MainLayout, EverySizeKeepsTheSectionsSideBySideInsideTheWindow)
{
    // Three sizes, from one where the deck is at its lower limit to one where it is at its upper.
    for (const auto& [w, h] : { std::pair { 980, 640 }, std::pair { 1180, 780 }, std::pair { 2600, 1600 } })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        const auto l = layoutMainWindow (w, h, false);
        const juce::Rectangle<float> window { 0.0f, 0.0f, (float) w, (float) h };
        EXPECT_TRUE (window.contains (l.flightArea) && window.contains (l.driveArea) && window.contains (l.launchArea));
        EXPECT_LT (l.flightArea.getRight(), l.driveArea.getX());
        EXPECT_LT (l.driveArea.getRight(), l.launchArea.getX());
        // The last section ends at the right margin of 22 pixels, whatever the width.
        EXPECT_FLOAT_EQ (l.launchArea.getRight(), (float) w - 22.0f);
        EXPECT_GT (l.waveArea.getHeight(), 100.0f);
        EXPECT_LE (l.overview.getBottom(), (int) l.flightArea.getY());

        const auto box = statusBox (l.launchArea);
        EXPECT_TRUE (l.launchArea.contains (box));
        // The box ends 16 pixels above the bottom of its section, rounded to a whole pixel since
        // the section's height can be a fraction, like 249.6.
        EXPECT_FLOAT_EQ (box.getBottom(), std::round (l.launchArea.getBottom() - 16.0f));
        EXPECT_GE (box.getY(), (float) l.exportButton.getBottom());

        // The sections are in floats and the controls in whole pixels, so the section is rounded
        // before the test.
        for (const auto& child : { l.playButton, l.metronomeSwitch, l.metronomeLevel, l.musicLevel })
            EXPECT_TRUE (l.driveArea.toNearestInt().contains (child));
        for (const auto& child : { l.sendButton, l.saveLiveSetButton, l.exportButton })
            EXPECT_TRUE (l.launchArea.toNearestInt().contains (child));
        EXPECT_FALSE (l.saveLiveSetButton.intersects (l.exportButton));
    }
}

TEST (MainLayout, TheBatchButtonTakesItsRoomFromTheOverviewOnlyWhileTheBatchIsOpen)
{
    const auto closed = layoutMainWindow (1180, 780, false), open = layoutMainWindow (1180, 780, true);
    // The overview gives up 92 pixels for the batch button: at this width it goes from 908 to 816.
    EXPECT_EQ (closed.overview.getWidth() - open.overview.getWidth(), 92);
    // The 44 are the margins of 22 pixels on both sides.
    EXPECT_EQ (closed.overview.getWidth(), 1180 - 44 - 228);
    EXPECT_LE (open.batchButton.getRight(), 1180 - 22);
}

TEST (MainLayout, TheHyperspaceCoversViewAndOverview)
{
    // The hyperspace has to reach over both parts, or one of them would show beside it.
    const auto l = layoutMainWindow (1180, 780, false);
    EXPECT_TRUE (l.hyperspace.contains (l.warpView));
    EXPECT_TRUE (l.hyperspace.contains (l.overview));
}

TEST (VocalNotice, RogerThatIsRightAlignedAndCentred)
{
    // In a notice of 720 by 146 the button ends at 697 and so starts at 569, and its centre is at
    // half the height, 73.
    const auto b = VocalNotice::buttonBounds (720, 146);
    EXPECT_EQ (b.getWidth(), 128);
    EXPECT_EQ (b.getRight(), 720 - 7 - 16);
    EXPECT_EQ (b.getCentreY(), 73);
}
