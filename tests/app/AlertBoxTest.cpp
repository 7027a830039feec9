// Message boxes drawn by the program's look.

#include "support/MainFlowFixtures.h"
#include "ui/LookAndFeel.h"

#include <gtest/gtest.h>

//==============================================================================
TEST (AlertBoxes, TheIconStaysInItsColumnLeftOfTitleAndText)
{
    // With no title or message, everything right of the icon column is plain background.
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "no display";

    tk::space::LookAndFeel look;

    // The look is declared before the loop and each alert inside it, so every alert is gone before
    // the look it draws with.
    for (const auto icon : { juce::MessageBoxIconType::QuestionIcon, juce::MessageBoxIconType::InfoIcon,
                             juce::MessageBoxIconType::WarningIcon })
    {
        juce::AlertWindow alert ({}, {}, icon);
        alert.setLookAndFeel (&look);
        alert.addButton ("OK", 1);
        alert.setSize (400, 160);
        const auto picture = alert.createComponentSnapshot (alert.getLocalBounds(), false, 1.0f);
        const auto background = look.findColour (juce::AlertWindow::backgroundColourId);

        // The first child is taken as the OK button; its top edge limits where stray pixels are
        // counted.
        auto* button = alert.getNumChildComponents() > 0 ? alert.getChildComponent (0) : nullptr;
        ASSERT_NE (button, nullptr);

        int iconPixels = 0, strayPixels = 0;
        // Four pixels are left out at every edge, so a frame drawn there counts neither as icon
        // nor as stray.
        for (int y = 4; y < picture.getHeight() - 4; ++y)
        {
            for (int x = 4; x < picture.getWidth() - 4; ++x)
            {
                // Without alpha in the strings, only red, green and blue decide whether a pixel is
                // background.
                const bool plain = picture.getPixelAt (x, y).toDisplayString (false) == background.toDisplayString (false);

                // Columns 4 to 79 count over the full height. From column 80 on, only rows more
                // than 2 pixels above the button count, so the button isn't taken for a stray
                // icon.
                if (x < 80)
                    iconPixels += plain ? 0 : 1;
                else if (y < button->getY() - 2)
                    strayPixels += plain ? 0 : 1;
            }
        }

        EXPECT_GT (iconPixels, 100) << "the icon is drawn";
        EXPECT_EQ (strayPixels, 0) << "the icon reaches where the title and text go";
        alert.setLookAndFeel (nullptr);
    }
}
