/*
 * Paints the drawing kit's shapes into images in memory and judges them by their pixels, without
 * opening a window. paintInto hands a cleared image to a paint callback, while renderBackdrop and
 * grainImage return images of their own. Some tests compare two whole pictures to show that a
 * texture repeats or differs; others read single pixels at places worked out from the shape's
 * geometry. The last one draws nothing and compares the lines that wrapText returns with a table.
 */
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

namespace
{
// The image starts fully transparent, so any pixel with some alpha was painted by the callback.
// Returning it copies no pixels, as juce::Image is a handle to shared data.
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

bool isSamePicture (const juce::Image& a, const juce::Image& b)
{
    // Settles pictures of different sizes at once, and keeps the loops below inside both images.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Looks at alpha alone; the colour of a pixel with alpha 0 doesn't count.
bool isFullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
} // namespace

TEST (DrawingKit, TexturesAreTheSameOnEveryPaint)
{
    // One callback painted into two separate images: a texture drawn from an unseeded random
    // source would differ between them.
    const auto paint = [] (juce::Graphics& g)
    {
        tk::space::drawMetalPlate (g, { 3.0f, 5.0f, 120.0f, 60.0f }, 6.0f, 1.0f);
        tk::space::drawConsole (g, { 0.0f, 70.0f, 200.0f, 60.0f });
    };

    EXPECT_TRUE (isSamePicture (paintInto (200, 140, paint), paintInto (200, 140, paint)));
    EXPECT_TRUE (isSamePicture (tk::space::renderBackdrop (300, 200, 120.0f), tk::space::renderBackdrop (300, 200, 120.0f)));
}

TEST (DrawingKit, PlateTextureDependsOnItsPosition)
{
    // The brushed lines are seeded from the plate's position, so two plates side by side differ.
    const auto atLeft = paintInto (100, 40, [] (juce::Graphics& g) { tk::space::drawMetalPlate (g, { 0.0f, 0.0f, 100.0f, 40.0f }, 0.0f, 1.0f); });
    // The plate lies at x = 50 but is shifted back by 50, so it covers the same pixels as the
    // first one. What differs is the position the plate is given, and so the seed.
    const auto moved = paintInto (100, 40, [] (juce::Graphics& g)
    {
        g.addTransform (juce::AffineTransform::translation (-50.0f, 0.0f));
        tk::space::drawMetalPlate (g, { 50.0f, 0.0f, 100.0f, 40.0f }, 0.0f, 1.0f);
    });

    EXPECT_FALSE (isSamePicture (atLeft, moved));
}

TEST (DrawingKit, DegenerateSizesDrawWithoutHarm)
{
    // Reaching the end is the test: the sizes are empty or very small, and what they leave in the
    // picture isn't checked.
    const auto image = paintInto (40, 40, [] (juce::Graphics& g)
    {
        tk::space::drawPanel (g, { 2.0f, 2.0f, 10.0f, 6.0f });
        tk::space::drawSection (g, { 2.0f, 20.0f, 8.0f, 4.0f }, "FLIGHT DATA", juce::Colours::orange);
        tk::space::drawMetalPlate (g, { 0.0f, 0.0f, 0.0f, 0.0f }, 6.0f, 1.0f);
        tk::space::drawHazardFrame (g, { 0.0f, 0.0f, 0.0f, 0.0f }, 8.0f);
        tk::space::drawConsole (g, { 0.0f, 0.0f, 0.0f, 0.0f });
        tk::space::drawGlowText (g, "", { 0.0f, 0.0f, 0.0f, 0.0f }, 12.0f, juce::Colours::white,
                                 juce::Justification::centred, 1.0f, true);
    });

    EXPECT_EQ (image.getWidth(), 40);
}

TEST (DrawingKit, BackdropIsAtLeastOnePixelEachWay)
{
    struct Row { int width, height, expectedWidth, expectedHeight; };
    // Width and height are raised to 1 separately: -5 by 30 becomes 1 by 30, not 1 by 1.
    const Row rows[] = { { 0, 0, 1, 1 }, { -5, 30, 1, 30 }, { 40, -1, 40, 1 }, { 64, 48, 64, 48 } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.width) + " x " + juce::String (r.height));
        const auto image = tk::space::renderBackdrop (r.width, r.height, 20.0f);
        EXPECT_EQ (image.getWidth(), r.expectedWidth);
        EXPECT_EQ (image.getHeight(), r.expectedHeight);
        // RGB has no alpha channel, so the backdrop is opaque everywhere.
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    }
}

TEST (DrawingKit, EdgeScrewsNeedAWindowWiderThan130)
{
    // The first edge screw sits at x = 70 on the deck edge and is drawn only while 70 < width - 60.
    const auto deckTop = 60.0f;
    // At 130 the condition reads 70 < 70 and there is no screw; at 131 it reads 70 < 71 and there
    // is one.
    const auto narrow = tk::space::renderBackdrop (130, 100, deckTop);
    const auto wide = tk::space::renderBackdrop (131, 100, deckTop);

    const auto differs = [&] (const juce::Image& a, const juce::Image& b)
    {
        // Compares the 5 by 5 pixels around (70, 60), where the screw sits, and leaves the rest of
        // the backdrop out.
        for (int y = (int) deckTop - 2; y <= (int) deckTop + 2; ++y)
            for (int x = 68; x <= 72; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };

    EXPECT_TRUE (differs (narrow, wide));
    // Two widths without the screw agree in this spot, so the difference found above comes from
    // the screw and not from the width itself.
    EXPECT_FALSE (differs (narrow, tk::space::renderBackdrop (129, 100, deckTop)));
}

TEST (DrawingKit, LampAtLevelZeroIsInvisible)
{
    for (auto level : { 0.0f, -1.0f })
    {
        SCOPED_TRACE (level);
        EXPECT_TRUE (isFullyTransparent (paintInto (60, 60, [level] (juce::Graphics& g)
                                                    { tk::space::drawLamp (g, { 30.0f, 30.0f }, 17.0f, 4.0f, level); })));
    }

    // The centre is (30, 30) and the radius 17, so the ring crosses x = 30 at y = 13 and y = 47.
    // Level 2 must look like full strength.
    const auto lit = paintInto (60, 60, [] (juce::Graphics& g) { tk::space::drawLamp (g, { 30.0f, 30.0f }, 17.0f, 4.0f, 2.0f); });
    EXPECT_EQ (lit.getPixelAt (30, 13).getAlpha(), 255) << "top of the ring, level clamped to 1";
    EXPECT_GT (lit.getPixelAt (30, 13).getRed(), lit.getPixelAt (30, 13).getBlue()) << "yellow at the top";
    EXPECT_GT (lit.getPixelAt (30, 47).getBlue(), lit.getPixelAt (30, 47).getRed()) << "blue at the bottom";
    EXPECT_EQ (lit.getPixelAt (30, 30).getAlpha(), 0) << "no fill";
}

TEST (DrawingKit, GrainIsMadeOnceFromFaintBlackAndWhite)
{
    const auto grain = tk::space::grainImage();
    ASSERT_EQ (grain.getWidth(), 256);
    ASSERT_EQ (grain.getHeight(), 256);
    // The same pixel data object both times: the second call returns the first image and doesn't
    // make a new one.
    EXPECT_EQ (grain.getPixelData(), tk::space::grainImage().getPixelData());

    int whites = 0, blacks = 0;

    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            const auto c = grain.getPixelAt (x, y);
            EXPECT_LE (c.getAlpha(), 33);

            // Pixels with alpha 8 or less are left out of the count, as too faint to matter for
            // the balance.
            if (c.getAlpha() > 8)
                (c.getRed() > 128 ? whites : blacks) += 1;
        }
    }

    // About half the visible grain is white, half black.
    EXPECT_GT (whites, 1000);
    EXPECT_GT (blacks, 1000);
    // The two may differ by less than a fifth of their sum: 18000 against 12000 fails, since 6000
    // is not below 30000 / 5.
    EXPECT_LT (std::abs (whites - blacks), (whites + blacks) / 5);
}

TEST (DrawingKit, CornerBracketsPointIntoTheRectangle)
{
    // The rectangle covers pixels 10 to 49 both ways. With arms 8 long, those along the top take x
    // = 10 to 17 and 42 to 49, so 14 and 45 lie on an arm and 30 lies between them.
    const auto image = paintInto (60, 60, [] (juce::Graphics& g)
    {
        tk::space::drawCornerBrackets (g, { 10.0f, 10.0f, 40.0f, 40.0f }, juce::Colours::white, 8.0f);
    });

    for (auto [x, y] : { std::pair { 14, 10 }, std::pair { 10, 14 }, std::pair { 45, 10 }, std::pair { 49, 14 },
                         std::pair { 14, 49 }, std::pair { 10, 45 }, std::pair { 45, 49 }, std::pair { 49, 45 } })
    {
        SCOPED_TRACE (juce::String (x) + "," + juce::String (y));
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 255);
    }

    EXPECT_EQ (image.getPixelAt (30, 10).getAlpha(), 0) << "the middle of an edge stays clear";
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);
}

TEST (DrawingKit, LinesBreakWhereTheLanguageAllowsIt)
{
    // Broken to a width nothing fits in, every piece that may not be split takes its own line: words
    // at spaces, CJK text between characters, but never before closing punctuation, a small kana or
    // the long-vowel mark, nor after an opening bracket, nor inside a katakana word.
    struct Case { const char* text; juce::StringArray lines; };
    // A juce::String made straight from a char pointer expects plain ASCII, so texts with CJK
    // characters have to go through fromUTF8.
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    // In the second case the small kana after the first character may not begin a line, so the
    // first place to break is before the last character.
    const Case cases[] = {
        { "at one tempo", { "at", "one", "tempo" } },
        { "ちょっと", { u ("ちょっ"), u ("と") } },
        { "新しいオーディオトラックを", { u ("新"), u ("し"), u ("い"), u ("オーディオトラック"), u ("を") } },
        { "（一般）：曲", { u ("（一"), u ("般）："), u ("曲") } },
        { "“全部”。", { u ("“全"), u ("部”。") } },
        { "Live Set 中", { "Live", "Set", u ("中") } },
    };

    const auto font = tk::space::uiFont (13.0f);

    for (const auto& c : cases)
        EXPECT_EQ (tk::space::wrapText (u (c.text), font, -1.0f), c.lines) << c.text;
}
