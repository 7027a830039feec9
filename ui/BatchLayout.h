#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Where everything of the batch panel goes, as pure functions of the panel width, the list rows
    and whether the WALTZES row shows. resized() places the controls from it and paint() draws
    from the same numbers, so the two never drift apart. */
namespace tk
{

//==============================================================================
/** The batch panel's fixed width, and the height of one list row. */
inline constexpr int batchPanelWidth = 760;
inline constexpr int batchRowHeight = 26;

/** The list shows between 4 and 10 rows. */
inline constexpr int batchMinRows = 4;
inline constexpr int batchMaxRows = 10;

/** The panel height for this many list rows: rows x 26 + 416, and 40 more while the WALTZES row shows. */
[[nodiscard]] int batchPanelHeight (int visibleRows, bool waltzRowShown) noexcept;

/** The most list rows (10 down to 4) whose panel fits availableHeight; 10 when availableHeight is
    0 or less (no limit). */
[[nodiscard]] int fitBatchRows (int availableHeight, bool waltzRowShown) noexcept;

//==============================================================================
/** The panel's rectangles. Section 0 is ONE LIVE SET, section 1 AUDIO FILES. */
struct BatchLayout
{
    int listHeight = 0;                     ///< L: rows x 26
    int headerWidth = 0;                    ///< W: the width of the list and the header
    int sectionWidth = 0;                   ///< cw
    int innerWidth = 0;                     ///< usable width inside a section
    int sectionHeight = 0;                  ///< H: 236, or 276 with the WALTZES row
    std::array<int, 2> sectionX {};         ///< x(i)
    std::array<int, 2> captionWidth {};     ///< capW(i)
    std::array<int, 2> controlsX {};        ///< cx(i)
    std::array<int, 4> controlRowY {};      ///< r1..r4 (r4 is the WALTZES row)

    // Controls.
    juce::Rectangle<int> list, liveSetTempoEditor, gapBox, markersBox, setFourButton, setThreeButton,
        saveLiveSetButton, wavButton, aiffButton, ownTempoButton, allAtButton, allAtTempoEditor,
        fileFourButton, fileThreeButton, exportAllButton, stopButton;

    // Painted areas.
    juce::Rectangle<int> title, countLine, progressBar, trackHead, tempoHead, oneHead, checkHead, hint;
    int dividerY = 0;
    std::array<juce::Rectangle<int>, 2> sectionFrame, sectionTitle, sectionDescription;

    /** The caption area of section i on control row r (0..3). */
    [[nodiscard]] juce::Rectangle<int> captionArea (int section, int row) const noexcept;
    /** The WALTZES note beside section i's 3/4 button. */
    [[nodiscard]] juce::Rectangle<int> waltzNote (int section) const noexcept;
    /** The BPM unit after a tempo editor. */
    [[nodiscard]] static juce::Rectangle<int> unitAfter (juce::Rectangle<int> editor) noexcept;
    /** The AUDIO FILES tempo hint right of the ALL AT editor and its unit. */
    [[nodiscard]] juce::Rectangle<int> allAtHint() const noexcept;
    /** The out-of-range warning right of the Live Set tempo editor. */
    [[nodiscard]] juce::Rectangle<int> liveSetTempoWarning() const noexcept;
    /** The message line; narrower while the STOP / GO ON button shows. */
    [[nodiscard]] juce::Rectangle<int> messageLine (bool stopButtonShown) const noexcept;
};

/** The layout of a panel of this width (the panel always sets 760). */
[[nodiscard]] BatchLayout layoutBatchPanel (int width, int visibleRows, bool waltzRowShown) noexcept;

//==============================================================================
/** Where one row of the track list draws its parts, for a row w wide and h high. */
struct BatchRowLayout
{
    juce::Rectangle<int> badge, name, tempo, one, check;
};

/** failed rows draw the reason from the middle; a waltz badge shortens the name. */
[[nodiscard]] BatchRowLayout layoutBatchRow (int width, int height, bool failed, bool waltzBadge) noexcept;

} // namespace tk
