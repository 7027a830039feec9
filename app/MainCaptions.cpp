// Captions and tooltips in the current language, the marker spacing with its menu, and NEXT.

#include "app/MainComponent.h"

#include "core/Settings.h"
#include "core/Translation.h"

#include <cmath>

namespace tk
{

//==============================================================================
juce::String spacingCaption (int spacing)
{
    // The numbers are MarkerSpacing's values cast to int: 1 is a bar, 2 is 8 bars, and anything
    // else reads as a beat.
    return translate (spacing == 1 ? "BAR" : spacing == 2 ? "8 BARS" : "BEAT");
}

std::optional<StatusLine> markerSpacingStatus (const Grid& grid, MarkerSpacing spacing, double lengthSeconds)
{
    // Type 2 is speech, which has no steady beat to mark. The empty result tells
    // setMarkerSpacing() to leave the status line as it is.
    if (grid.type == 2 || grid.numBeats() < 2)
        return {};

    const auto markers = chooseWarpMarkers (grid, spacing, lengthSeconds);
    const juce::String count ((int) markers.size());
    const double deviation = markerDeviation (grid, markers, lengthSeconds);

    switch (spacing)
    {
        // Returns before the deviation matters: with a marker on every beat, no beat lies between
        // two markers.
        case MarkerSpacing::everyBeat:
            return StatusLine { translate ("Every beat: %1 warp markers, every beat on Live's grid.", count), statusColours::success };
        case MarkerSpacing::everyBar:
        case MarkerSpacing::every8Bars:
            break;
    }

    const bool bars = spacing == MarkerSpacing::everyBar;
    // The deviation is in seconds. Below half a millisecond it would round to 0 ms, so the text
    // says the beats in between are still on the grid.
    if (deviation < 0.0005)
        return StatusLine { bars ? translate ("Every bar: %1 warp markers, every beat in between still on Live's grid.", count)
                                 : translate ("Every 8 bars: %1 warp markers, every beat in between still on Live's grid.", count),
                            statusColours::success };

    // A deviation of 0.0123 becomes "12"; the lower limit keeps "0 ms" out of the sentence. Above
    // 20 ms the line takes the pointing colour, so 0.025 is shown as 25 ms in that colour.
    const juce::String ms (std::max (1, (int) std::lround (deviation * 1000.0)));
    return StatusLine { bars ? translate ("Every bar: %1 warp markers. In between, most beats sit within %2 ms of Live's grid.", count, ms)
                             : translate ("Every 8 bars: %1 warp markers. In between, most beats sit within %2 ms of Live's grid.", count, ms),
                        deviation > 0.02 ? statusColours::pointing : statusColours::success };
}

int nextSpotIndex (const std::vector<Spot>& spots, double playheadSeconds) noexcept
{
    if (spots.empty())
        return -1;
    // The 50 ms margin lets NEXT move on after nextSpot() has put the playhead on a spot's start.
    // With spots at 10 s and 42 s, a playhead at 10 s gives index 1, and one at 42 s finds nothing
    // later and wraps to 0. The first match in list order wins.
    for (size_t k = 0; k < spots.size(); ++k)
        if (spots[k].start > playheadSeconds + 0.05)
            return (int) k;
    return 0;
}

SpotBars spotBars (const Grid& grid, double startSeconds, double endSeconds)
{
    // The range is widened to whole bars. In 4/4, beats 9.5 to 14 run from bar 2 (2.375 rounded
    // down) to bar 4 (3.5 rounded up): 2 bars, raised to the minimum of 4 so that some context
    // stays visible.
    const double m = grid.meter();
    const auto first = (int) std::floor (grid.timeToBeat (startSeconds) / m);
    const auto last = (int) std::ceil (grid.timeToBeat (endSeconds) / m);
    return { first, std::max (last - first, 4) };
}

//==============================================================================
void MainComponent::retranslate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    refreshCaptions();
    markersButton.setButtonText (spacingCaption ((int) markerSpacing));

    batchButton.setTooltip (translate ("Back to the BATCH window (key: B)"));
    exportButton.setTooltip (translate ("For Logic, Cubase and other DAWs: a WAV or AIFF at your tempo, starting on the 1"));
    metronomeLevel.setTooltip (translate ("How loud the clicks play"));
    musicLevel.setTooltip (translate ("How loud the track plays in Tiklo, only for listening: Live and your exports always get it as it is"));
    settingsButton.setTooltip (translate ("Settings: audio output, language, export folder, updates"));
    warpView.updateTooltips();

    metronomeLevel.setTitle (translate ("METRONOME"));
    musicLevel.setTitle (translate ("MUSIC"));

    if (batchWindow != nullptr)
    {
        batchWindow->setName (translate ("Tiklo Batch"));
        if (batchPanel != nullptr)
            batchPanel->retranslate();
    }

    // While a file is analysed, the line naming it stays; otherwise the idle text is built again
    // in the new language.
    if (analysisWorker == nullptr)
    {
        const auto idle = currentAnalysis != nullptr ? summaryText (*currentAnalysis)
                                                     : StatusLine { translate ("Drop a track or an acapella."), statusColours::info };
        // Unchanged texts are not set again, so the start-up adds no line to the status log.
        if (idle.text != statusText || idle.colour != statusColour)
            setStatus (idle.text, idle.colour);
    }

    updateFlightRows();
    repaint();
}

void MainComponent::setMarkerSpacing (int spacing)
{
    // The menu and the batch panel both end up here. The number goes through
    // markerSpacingFromInt() first, and that result is what gets stored and shown.
    JUCE_ASSERT_MESSAGE_THREAD
    markerSpacing = markerSpacingFromInt (spacing);
    (void) writeSetting (settingKeys::markers, markerSpacingToText (markerSpacing));

    markersButton.setButtonText (spacingCaption ((int) markerSpacing));
    warpView.setMarkerSpacing ((int) markerSpacing);
    if (batchPanel != nullptr)
        batchPanel->setMarkerSpacing (markerSpacing);
    updateFlightRows();
    repaint();

    if (currentAnalysis != nullptr)
        if (const auto status = markerSpacingStatus (currentAnalysis->grid, markerSpacing, trackLengthSeconds()))
            setStatus (status->text, status->colour);
}

void MainComponent::showSpacingMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::PopupMenu menu;
    menu.addSectionHeader (translate ("WARP MARKERS FOR LIVE"));
    // The item numbers start at 1 because JUCE reports 0 when the menu is dismissed. The callback
    // takes 1 off again: item 2 becomes spacing 1, every bar.
    menu.addItem (1, translate ("EVERY BEAT"), true, markerSpacing == MarkerSpacing::everyBeat);
    menu.addItem (2, translate ("EVERY BAR"), true, markerSpacing == MarkerSpacing::everyBar);
    menu.addItem (3, translate ("EVERY 8 BARS"), true, markerSpacing == MarkerSpacing::every8Bars);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&markersButton),
                        [safe = juce::Component::SafePointer<MainComponent> (this)] (int chosen)
                        {
                            if (safe != nullptr && chosen >= 1 && chosen <= 3)
                                safe->setMarkerSpacing (chosen - 1);
                        });
}

void MainComponent::nextSpot()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr)
        return;
    const auto& grid = currentAnalysis->grid;
    // The search starts from the playhead, so after a jump or a seek NEXT continues from there and
    // not from the spot shown last.
    const int index = nextSpotIndex (grid.spots, player.positionSeconds());
    if (index < 0)
        return;

    const auto& spot = grid.spots[(size_t) index];
    // A spot may begin before the file does; the playhead then goes to 0, while the status line
    // still names the spot's own start.
    const double t = std::max (0.0, spot.start);
    player.setPosition (t);
    tickSoon();
    warpView.setPlayhead (t);

    const auto bars = spotBars (grid, t, spot.end);
    warpView.showBars (bars.firstBar, bars.count);

    setStatus (translate ("Spot %1 of %2 at %3: press PLAY and listen with the METRONOME on.", juce::String (index + 1),
                          juce::String ((int) grid.spots.size()), timeText (spot.start)),
               statusColours::pointing);
}

} // namespace tk
