/*
 * Turns a panel width, a row count and the WALTZES flag into rectangles, using arithmetic alone
 * and no stored state. fitBatchRows picks the row count by trying batchPanelHeight, and
 * layoutBatchPanel then places everything below the list relative to the list height. The small
 * BatchLayout methods derive further areas from those results, so they need a filled layout,
 * except unitAfter. layoutBatchRow works in the coordinates of a single row, and its columns line
 * up with the heads.
 */
#include "ui/BatchLayout.h"

#include <algorithm>

namespace tk
{

namespace
{
    constexpr int margin = 24;          // left and right of the header, list and message line
    constexpr int headerTop = 80;       // the list starts under the title, bar and column heads
    constexpr int waltzRowHeight = 40;  // what the WALTZES row adds to the sections and the panel
    constexpr int controlHeight = 32;
}

int batchPanelHeight (int visibleRows, bool waltzRowShown) noexcept
{
    // The 416 covers everything but the rows: the message line ends 408 below the list height,
    // which leaves 8 at the bottom.
    return visibleRows * batchRowHeight + 416 + (waltzRowShown ? waltzRowHeight : 0);
}

int fitBatchRows (int availableHeight, bool waltzRowShown) noexcept
{
    // Counts down from the most rows. For 600 pixels without the WALTZES row, 10, 9 and 8 rows
    // need 676, 650 and 624, and 7 need 598, so 7 fit. The minimum comes back even when it does
    // not fit.
    int rows = batchMaxRows;
    if (availableHeight > 0)
        while (rows > batchMinRows && availableHeight < batchPanelHeight (rows, waltzRowShown))
            --rows;
    return rows;
}

//==============================================================================
BatchLayout layoutBatchPanel (int width, int visibleRows, bool waltzRowShown) noexcept
{
    BatchLayout b;
    const int w = width;
    const int L = visibleRows * batchRowHeight;
    const int W = w - 2 * margin;
    // The 64 is two margins of 24 and the gap of 16 between the sections: a width of 760 gives 348
    // each, and 320 inside.
    const int cw = (w - 64) / 2;
    const int inner = std::max (0, cw - 28);
    const int H = waltzRowShown ? 236 + waltzRowHeight : 236;

    b.listHeight = L;
    b.headerWidth = W;
    b.sectionWidth = cw;
    b.innerWidth = inner;
    b.sectionHeight = H;
    b.captionWidth = { 100, 84 };
    for (int i = 0; i < 2; ++i)
    {
        b.sectionX[(size_t) i] = margin + i * (cw + 16);
        b.controlsX[(size_t) i] = b.sectionX[(size_t) i] + 14 + b.captionWidth[(size_t) i];
    }
    for (int r = 0; r < 4; ++r)
        b.controlRowY[(size_t) r] = L + 186 + r * 40;

    const auto [x0, x1] = b.sectionX;
    const auto [cx0, cx1] = b.controlsX;
    const auto [r1, r2, r3, r4] = b.controlRowY;
    // The buttons end 14 above the bottom of the frame. Without the WALTZES row they take the
    // place of r4, so the 3/4 and 4/4 buttons must be hidden then.
    const int buttonsY = L + 76 + H;

    b.list = { margin, headerTop, W, L };
    b.liveSetTempoEditor = { cx0, r1, 76, controlHeight };
    b.gapBox = { cx0, r2, 150, controlHeight };
    b.markersBox = { cx0, r3, 170, controlHeight };
    b.setFourButton = { cx0, r4, 56, controlHeight };
    b.setThreeButton = { cx0 + 62, r4, 56, controlHeight };
    b.saveLiveSetButton = { x0 + 14, buttonsY, inner, 36 };
    b.wavButton = { cx1, r1, 80, controlHeight };
    b.aiffButton = { cx1 + 86, r1, 80, controlHeight };
    b.ownTempoButton = { cx1, r2, 110, controlHeight };
    b.allAtButton = { cx1 + 116, r2, 86, controlHeight };
    b.allAtTempoEditor = { cx1, r3, 76, controlHeight };
    b.fileFourButton = { cx1, r4, 56, controlHeight };
    b.fileThreeButton = { cx1 + 62, r4, 56, controlHeight };
    b.exportAllButton = { x1 + 14, buttonsY, inner, 36 };
    b.stopButton = { w - 144, L + 374 + (waltzRowShown ? waltzRowHeight : 0), 120, controlHeight };

    b.title = { margin, 18, W / 2, 18 };
    b.countLine = { margin + W / 3, 18, W - W / 3, 18 };
    b.progressBar = { margin, 44, W, 8 };
    // The heads sit 24 right of the columns in layoutBatchRow, because rows start at the list's
    // left edge. In a list 712 wide, the tempo column is at 378 and its head at 402.
    b.trackHead = { 34, 60, W - 354, 16 };
    b.tempoHead = { W - 310, 60, 78, 16 };
    b.oneHead = { W - 232, 60, 132, 16 };
    b.checkHead = { W - 100, 60, 124, 16 };
    b.hint = { margin, L + 86, W, 18 };
    b.dividerY = L + 112;

    for (size_t i = 0; i < 2; ++i)
    {
        b.sectionFrame[i] = { b.sectionX[i], L + 126, cw, H };
        b.sectionTitle[i] = { b.sectionX[i] + 14, L + 140, inner, 18 };
        b.sectionDescription[i] = { b.sectionX[i] + 14, L + 160, inner, 18 };
    }
    return b;
}

juce::Rectangle<int> BatchLayout::captionArea (int section, int row) const noexcept
{
    const auto i = (size_t) std::clamp (section, 0, 1);
    return { sectionX[i] + 14, controlRowY[(size_t) std::clamp (row, 0, 3)], captionWidth[i] - 8, controlHeight };
}

juce::Rectangle<int> BatchLayout::waltzNote (int section) const noexcept
{
    const auto i = (size_t) std::clamp (section, 0, 1);
    const auto button = i == 0 ? setThreeButton : fileThreeButton;
    // The two buttons take 118 and a gap of 6 follows, hence 124. Section 0 keeps 320 - 100 - 124
    // = 96 for the note.
    return { controlsX[i] + 124, button.getY() - 6, std::max (0, innerWidth - captionWidth[i] - 124),
             button.getHeight() + 12 };
}

juce::Rectangle<int> BatchLayout::unitAfter (juce::Rectangle<int> editor) noexcept
{
    return { editor.getRight() + 8, editor.getY(), 40, editor.getHeight() };
}

juce::Rectangle<int> BatchLayout::allAtHint() const noexcept
{
    // The 208 is this section's caption width of 84 plus 124 for the editor, its unit and the
    // gaps.
    return { controlsX[1] + 124, allAtTempoEditor.getY() - 6, std::max (0, innerWidth - 208),
             allAtTempoEditor.getHeight() + 12 };
}

juce::Rectangle<int> BatchLayout::liveSetTempoWarning() const noexcept
{
    return { controlsX[0] + 124, liveSetTempoEditor.getY(), std::max (0, innerWidth - 224),
             liveSetTempoEditor.getHeight() };
}

juce::Rectangle<int> BatchLayout::messageLine (bool stopButtonShown) const noexcept
{
    // Ends 12 before the STOP button: at 760 wide the button starts at 616, and the line runs from
    // 24 to 604.
    const int width = stopButtonShown ? stopButton.getX() - 36 : headerWidth;
    return { margin, stopButton.getY() - 2, std::max (0, width), 36 };
}

//==============================================================================
BatchRowLayout layoutBatchRow (int width, int height, bool failed, bool waltzBadge) noexcept
{
    const int w = width;
    const int h = height;
    // The name starts at 10 and ends 10 before nameRight. With a badge that is w - 384, just left
    // of the badge at w - 382.
    const int nameRight = failed ? w / 2 : (waltzBadge ? w - 374 : w - 334);

    BatchRowLayout r;
    r.badge = { w - 382, h / 2 - 8, 34, 16 };
    r.name = { 10, 0, std::max (0, nameRight - 20), h };
    if (failed)
    {
        // The reason takes the right half, and tempo and one stay empty rectangles.
        r.check = { w / 2, 0, std::max (0, w / 2 - 8), h };
        return r;
    }
    r.tempo = { w - 334, 0, 72, h };
    r.one = { w - 256, 0, 126, h };
    r.check = { w - 124, 0, 118, h };
    return r;
}

} // namespace tk
