#pragma once

// Golden pictures for the ui tests. Each picture is painted headless into an image and compared
// with tests/ui/golden/<name>.png within a small tolerance, since anti-aliasing may move a little
// between FreeType and JUCE versions. To accept a deliberate change of the look, run the tests with
// TIKLO_UPDATE_GOLDENS=1 and look at every rewritten picture before committing it.

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <functional>

namespace tk::uitest
{
/** A window-coloured backdrop holding one component 4 pixels in from each edge. */
class Stage final : public juce::Component
{
public:
    Stage (juce::Component& child, int width, int height)
    {
        addAndMakeVisible (child);
        child.setBounds (4, 4, width, height);
        setSize (width + 8, height + 8);
    }

    void paint (juce::Graphics& g) override { g.fillAll (tk::space::palette::window); }
};

/** A component that paints with a function of the drawing kit. */
class Canvas final : public juce::Component
{
public:
    explicit Canvas (std::function<void (juce::Graphics&)> paintFunction) : paintWith (std::move (paintFunction)) {}
    void paint (juce::Graphics& g) override { paintWith (g); }

private:
    std::function<void (juce::Graphics&)> paintWith;
};

/** The golden picture of this name in the source tree. Windows draws its glyph outlines through
    GDI and has no FreeType, so its text differs a little: it has golden pictures of its own. */
inline juce::File goldenFile (const juce::String& name)
{
   #if JUCE_WINDOWS
    const char* folder = "tests/ui/golden/windows";
   #else
    const char* folder = "tests/ui/golden";
   #endif
    return juce::File (TIKLO_SOURCE_DIR).getChildFile (folder).getChildFile (name + ".png");
}

/** Where a picture that differs from its golden one is kept, in the build tree. */
inline juce::File actualFile (const juce::String& name)
{
    return juce::File (TIKLO_BINARY_DIR).getChildFile ("ui-snapshots").getChildFile (name + ".png");
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Compares the picture with its golden one (or rewrites that with TIKLO_UPDATE_GOLDENS set). */
inline void expectMatchesGolden (const juce::Image& picture, const juce::String& name)
{
    SCOPED_TRACE (name);
    const auto actual = picture.convertedToFormat (juce::Image::ARGB);
    const auto golden = goldenFile (name);

    if (juce::SystemStats::getEnvironmentVariable ("TIKLO_UPDATE_GOLDENS", {}).isNotEmpty())
    {
        ASSERT_TRUE (writePng (actual, golden));
        return;
    }

    const auto expected = juce::ImageFileFormat::loadFrom (golden).convertedToFormat (juce::Image::ARGB);
    const auto keepActual = [&] { EXPECT_TRUE (writePng (actual, actualFile (name))) << "could not keep the picture"; };

    if (! expected.isValid())
    {
        keepActual();
        FAIL() << "no golden picture " << golden.getFullPathName() << "; this run's is " << actualFile (name).getFullPathName();
    }

    if (expected.getBounds() != actual.getBounds())
    {
        keepActual();
        FAIL() << "size " << actual.getWidth() << "x" << actual.getHeight() << ", golden "
               << expected.getWidth() << "x" << expected.getHeight();
    }

    // Tolerance: a few grey levels anywhere, and larger differences on a sliver of edge pixels.
    double totalDifference = 0.0;
    int badPixels = 0;

    for (int y = 0; y < actual.getHeight(); ++y)
    {
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto a = actual.getPixelAt (x, y), e = expected.getPixelAt (x, y);
            const auto difference = juce::jmax (std::abs (a.getRed() - e.getRed()), std::abs (a.getGreen() - e.getGreen()),
                                                std::abs (a.getBlue() - e.getBlue()), std::abs (a.getAlpha() - e.getAlpha()));
            totalDifference += difference;
            badPixels += difference > 24 ? 1 : 0;
        }
    }

    const auto pixels = (double) (actual.getWidth() * actual.getHeight());
    const auto meanDifference = totalDifference / pixels;
    const auto badShare = badPixels / pixels;

    if (meanDifference > 1.0 || badShare > 0.003)
        keepActual();

    EXPECT_LE (meanDifference, 1.0) << "this run's picture: " << actualFile (name).getFullPathName();
    EXPECT_LE (badShare, 0.003) << badPixels << " pixels differ clearly; this run's picture: "
                                << actualFile (name).getFullPathName();
}

/** The component painted at this size, 4 pixels in, in the program's look. */
inline juce::Image snapshot (juce::Component& child, int width, int height)
{
    tk::space::LookAndFeel look;
    Stage stage (child, width, height);
    stage.setLookAndFeel (&look);
    auto image = stage.createComponentSnapshot (stage.getLocalBounds(), true, 1.0f);
    stage.setLookAndFeel (nullptr);
    stage.removeChildComponent (&child);
    return image;
}

/** A painting function's picture at this size, as snapshot() takes it. */
inline juce::Image snapshotOfPainting (int width, int height, std::function<void (juce::Graphics&)> paint)
{
    Canvas canvas (std::move (paint));
    return snapshot (canvas, width, height);
}

} // namespace tk::uitest
