/*
 * Turns a window size into the rectangles of its parts, working from top to bottom: the header,
 * the wave area, the overview strip with its buttons, then three deck sections side by side and
 * the controls inside them. The wave area takes the height that the fixed parts and the deck leave
 * over. Later rectangles are derived from earlier ones, so the order of the assignments matters.
 * Sizes that would turn negative in a small window become 0.
 */
#include "app/MainLayout.h"

#include <cmath>

namespace tk
{
namespace
{
    // Position and size are rounded separately, so a right or bottom edge can land a pixel away
    // from the rounded exact edge.
    juce::Rectangle<int> whole (float x, float y, float w, float h)
    {
        return juce::Rectangle<float> (x, y, std::max (0.0f, w), std::max (0.0f, h)).toNearestInt();
    }
} // namespace

float deckHeight (int windowHeight) noexcept
{
    // Heights up to 731 give 234 and heights from 844 give 270; between them the deck grows, 780
    // giving 249.6.
    return juce::jlimit (234.0f, 270.0f, 0.32f * (float) windowHeight);
}

juce::Rectangle<float> sectionContent (juce::Rectangle<float> section, bool isLaunch) noexcept
{
    const float dy = isLaunch ? 18.0f : 20.0f;
    return { section.getX() + 24.0f, section.getY() + dy,
             std::max (0.0f, section.getWidth() - 48.0f), std::max (0.0f, section.getHeight() - 2.0f * dy) };
}

juce::Rectangle<float> flightRowArea (juce::Rectangle<float> c, int row) noexcept
{
    // The top 80 px stay free of rows and the five rows share the rest, at most 26 px each. A 234
    // px deck has 194 px of content, so a row gets 114 / 5 = 22.8 px.
    const float rowH = std::min (26.0f, std::max (0.0f, c.getHeight() - 80.0f) / 5.0f);
    return { c.getX(), c.getY() + 80.0f + (float) row * rowH, c.getWidth(), rowH };
}

juce::Rectangle<float> statusBox (juce::Rectangle<float> launch) noexcept
{
    const float b = std::min (34.0f, std::max (0.0f, launch.getHeight() - 32.0f));
    // Anchored to the bottom: the box ends 16 px above the section's edge, at 184..218 in a
    // section 234 px high.
    const float top = launch.getY() + 16.0f + std::max (0.0f, launch.getHeight() - 32.0f) - b;
    return { std::round (launch.getX() + 24.0f), std::round (top),
             std::round (std::max (0.0f, launch.getWidth() - 48.0f)), std::round (b) };
}

MainLayout layoutMainWindow (int width, int height, bool batchWindowOpen)
{
    MainLayout l;
    const auto w = (float) width, h = (float) height;

    l.headerArea = { 0.0f, 0.0f, w, 76.0f };
    l.settingsButton = whole (w - 58.0f, 22.0f, 36.0f, 36.0f);
    l.openButton = whole (w - 184.0f, 22.0f, 116.0f, 36.0f);

    const float deck = deckHeight (height);
    // 188 is the fixed height: 80 above, 8 of gap, 42 for the overview, 46 down to the sections
    // and 12 below them. A 780 px window with its 249.6 px deck leaves 342.4 px.
    l.waveArea = { 22.0f, 80.0f, std::max (0.0f, w - 44.0f), std::max (0.0f, h - deck - 188.0f) };
    l.warpView = l.waveArea.toNearestInt();

    const float overviewY = 80.0f + l.waveArea.getHeight() + 8.0f;
    // 228 is an 8 px gap plus the 220 px from zoom-out to the end of CLEAR; the further 92 are a 6
    // px gap and the 86 px BATCH button. Either way the last button in use ends 22 px from the
    // window's edge.
    l.overview = whole (22.0f, overviewY, w - 44.0f - 228.0f - (batchWindowOpen ? 92.0f : 0.0f), 42.0f);

    float x = (float) l.overview.getRight() + 8.0f;
    l.zoomOutButton = whole (x, overviewY, 44.0f, 42.0f);
    l.zoomInButton = whole (x + 46.0f, overviewY, 44.0f, 42.0f);
    l.fitButton = whole (x + 92.0f, overviewY, 44.0f, 42.0f);
    l.clearButton = whole (x + 144.0f, overviewY, 76.0f, 42.0f);
    l.batchButton = whole ((float) l.clearButton.getRight() + 6.0f, overviewY, 86.0f, 42.0f);

    const auto wave = l.waveArea.toNearestInt();
    l.hyperspace = wave.isEmpty() ? l.overview : l.overview.isEmpty() ? wave : wave.getUnion (l.overview);

    const float noticeWidth = std::min (l.waveArea.getWidth() - 80.0f, 720.0f);
    l.vocalNotice = whole (l.waveArea.getCentreX() - noticeWidth / 2.0f, l.waveArea.getCentreY() - 63.0f, noticeWidth, 146.0f);

    l.originalButton = whole ((float) l.openButton.getX() - 234.0f, 26.0f, 108.0f, 30.0f);
    l.warpedButton = whole ((float) l.openButton.getX() - 122.0f, 26.0f, 108.0f, 30.0f);

    // Taken from the rounded overview, so the deck follows the strip's whole-pixel position.
    const float d = (float) l.overview.getBottom();
    l.deckArea = { 0.0f, d + 12.0f, w, std::max (0.0f, h - d - 12.0f) };
    const float s = d + 46.0f;
    const float sectionsWidth = std::max (0.0f, w - 68.0f);
    l.flightArea = { 22.0f, s, sectionsWidth * 0.3f, deck };
    l.driveArea = { l.flightArea.getRight() + 12.0f, s, sectionsWidth * 0.4f, deck };
    // Takes what the other two leave instead of a third percentage, so it ends exactly 22 px from
    // the right edge.
    l.launchArea = { l.driveArea.getRight() + 12.0f, s, std::max (0.0f, w - 22.0f - l.driveArea.getRight() - 12.0f), deck };
    l.updateNotice = whole (w * 0.4f, d + 15.0f, w * 0.6f - 58.0f, 28.0f);

    // FLIGHT DATA: the row buttons, right-aligned in their rows.
    const auto flight = sectionContent (l.flightArea, false);
    auto rowButton = [&] (int row, float buttonWidth)
    {
        const auto r = flightRowArea (flight, row);
        return whole (r.getRight() - buttonWidth, r.getY(), buttonWidth, r.getHeight());
    };
    // The row numbers have to match the order in which flightRows fills its array.
    l.meterButton = rowButton (0, 46.0f);
    l.markersButton = rowButton (3, 70.0f);
    l.nextButton = rowButton (4, 70.0f);

    // WARP DRIVE: PLAY, the metronome row and the music row.
    const auto drive = sectionContent (l.driveArea, false);
    const float dx = drive.getX(), dy = drive.getY(), cw = drive.getWidth(), ch = drive.getHeight();
    l.playButton = whole (dx + 2.0f, dy + 4.0f, 88.0f, 88.0f);
    const float f = std::min (34.0f, std::max (0.0f, ch - 120.0f));
    const float sliderWidth = std::max (0.0f, std::max (0.0f, cw - 198.0f) - 4.0f);
    l.metronomeSwitch = whole (dx, dy + 120.0f, 184.0f, f);
    l.metronomeLevel = whole (dx + 198.0f, dy + 124.0f, sliderWidth, std::max (0.0f, f - 8.0f));
    // The metronome row is served first; the gap and then the music row shrink when height runs
    // out.
    const float rest = std::max (0.0f, ch - 120.0f) - f;
    const float gap = std::min (4.0f, rest);
    const float m = std::min (34.0f, rest - gap);
    const float y2 = dy + 120.0f + f + gap;
    l.musicLevel = whole (dx + 198.0f, y2 + 4.0f, sliderWidth, std::max (0.0f, m - 8.0f));
    l.musicLabelArea = { dx + 58.0f, y2, 126.0f, m };

    // LAUNCH: the send button, then SAVE LIVE SET and EXPORT AUDIO side by side.
    const auto launch = sectionContent (l.launchArea, true);
    const float lx = launch.getX(), ly = launch.getY(), lw = launch.getWidth(), lh = launch.getHeight();
    // Space is handed out from the top, each part limited to what remains. In a 234 px deck the
    // lower buttons end 174 px into the section, 10 px above the status box.
    const float a = std::min (28.0f, lh);
    const float b = std::min (60.0f, lh - a);
    l.sendButton = whole (lx, ly + a, lw, b);
    const float c = std::min (26.0f, lh - a - b);
    const float e = std::min (42.0f, lh - a - b - c);
    const float half = std::min (lw, (lw - 10.0f) / 2.0f);
    l.saveLiveSetButton = whole (lx, ly + a + b + c, half, e);
    l.exportButton = whole (lx + half + 10.0f, ly + a + b + c, std::max (0.0f, lw - half - 10.0f), e);

    return l;
}

} // namespace tk
