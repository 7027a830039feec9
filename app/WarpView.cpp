/*
 * Draws a file's waveform with its beat grid and turns mouse gestures into seeking, panning,
 * zooming and marker drags. WarpMap converts file time to display time, blending from the
 * recording as it is (0) to a straight grid (1), and the view range, in display time, is then
 * mapped to pixels. Painting and hit testing share these conversions and the same zoom thresholds,
 * so what can be grabbed matches what is drawn. The grid and the summary belong to the owner:
 * edits go out through callbacks, and setAnalysis brings a changed grid back in.
 */
#include "app/WarpView.h"

#include "core/Translation.h"
#include "export/ClipSpec.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace tk
{

namespace
{
namespace palette = tk::space::palette;

// The layout, both time conversions and the drag arithmetic use this inset, so a change here moves
// them together.
constexpr float margin = 22.0f;          // plot inset left and right
constexpr float stripTop = 18.0f;
constexpr double minWidthSeconds = 1.0;
constexpr double maxLeadSeconds = 4.0;   // how far the view may scroll before the file's start
constexpr int maxLinesPerPaint = 100000; // a bound on grid lines, whatever the grid holds

const juce::Colour checkLabelText { 0xff0b0d14 };

bool isFinite (double v) noexcept { return std::isfinite (v); }

/** A grid whose warp markers are shown and can be dragged: at least 2 beats, not a speech. */
bool hasMarkers (const Grid* grid) noexcept
{
    return grid != nullptr && grid->numBeats() >= 2 && grid->type != 2;
}

void drawVerticalLine (juce::Graphics& g, float x, float top, float bottom, float thickness)
{
    g.drawLine (x, top, x, bottom, thickness);
}

void drawDashedVerticalLine (juce::Graphics& g, float x, float top, float bottom, float dash, float space,
                             float thickness)
{
    const float pattern[] = { dash, space };
    g.drawDashedLine (juce::Line<float> (x, top, x, bottom), pattern, 2, thickness);
}
} // namespace

//==============================================================================
bool WarpMap::canWarp() const noexcept
{
    // At least two beats and a positive tempo: warpedTime divides by the tempo.
    return grid != nullptr && grid->numBeats() >= 2 && grid->tempo > 0.0;
}

double WarpMap::warpedTime (double f) const
{
    if (! canWarp())
        return f;

    // During a drag the straight line is the one frozen in mouseDown. Taken from the live grid, it
    // could shift with each edit, and the picture with it.
    if (fixedLine)
        return grid->timeToBeat (f) * fixedScale + fixedOffset;

    // Puts beats at equal distances, with beat 0 staying at its file time. At 120 BPM beat 8 shows
    // 4 s after beat 0, wherever it lies in the recording.
    return grid->timeToBeat (f) * 60.0 / grid->tempo + grid->beatToTime (0.0);
}

double WarpMap::toView (double f) const
{
    if (blend <= 0.0)
        return f;

    return (1.0 - blend) * f + blend * warpedTime (f);
}

double WarpMap::toFile (double d) const
{
    if (blend <= 0.0)
        return d;

    // The blended map is inverted by bisection, which relies on toView rising with file time. The
    // search covers 600 s on either side of the file. For a 300 s file, 48 halvings of 1500 s
    // leave an error far below a sample. A display time beyond that range gives the nearest end of
    // it.
    double lo = -600.0, hi = fileLength + 600.0;

    for (int i = 0; i < 48; ++i)
    {
        const double mid = (lo + hi) * 0.5;

        if (d > toView (mid))
            lo = mid;
        else
            hi = mid;
    }

    return (lo + hi) * 0.5;
}

double smoothStep (double x) noexcept
{
    // Clamped first, so values outside 0 to 1 give exactly 0 or 1. In between, 0.25 gives about
    // 0.156 and 0.5 gives 0.5, with a slope of zero at both ends.
    const double a = juce::jlimit (0.0, 1.0, x);
    return (3.0 - 2.0 * a) * a * a;
}

//==============================================================================
WarpViewLayout layoutWarpView (int width, int height) noexcept
{
    const auto w = (float) width, h = (float) height;
    // Height is handed out in order: strip, gap, then the waveform with what is left after 18 px
    // for the readout. A height of 236 gives 200 usable, a strip of 30, a gap of 4 and a waveform
    // of 148. At 60 the strip takes all 24 and the waveform gets 0.
    const auto usable = std::max (0.0f, h - 36.0f);

    WarpViewLayout l;
    l.plotX = margin;
    l.plotWidth = std::max (0.0f, w - 2.0f * margin);
    l.stripTop = stripTop;
    l.stripHeight = std::min (30.0f, usable);
    l.gap = std::min (4.0f, usable - l.stripHeight);
    l.waveTop = stripTop + l.stripHeight + l.gap;
    l.waveHeight = std::max (0.0f, usable - l.stripHeight - l.gap - 18.0f);
    l.readout = { margin, l.waveTop + l.waveHeight + 2.0f, l.plotWidth, 16.0f };
    l.earlierButton = { 26, 20, 56, 28 };
    // Mirrors the other button: 82 less its width of 56 leaves 26 px to the right edge.
    l.laterButton = { width - 82, 20, 56, 28 };
    return l;
}

float warpTimeToX (double t, double viewStart, double viewEnd, int width) noexcept
{
    const double span = viewEnd - viewStart;

    // The negated test also catches a NaN span. Otherwise viewStart lands on the left margin and
    // viewEnd on width - 22: at a width of 1044, the middle of the view is x = 522.
    if (! (span > 0.0))
        return margin;

    return (float) ((t - viewStart) / span * (width - 2.0 * margin) + margin);
}

double warpXToTime (float x, double viewStart, double viewEnd, int width) noexcept
{
    // The inverse of warpTimeToX. The lower bound of 1 px avoids a division by zero in a view no
    // wider than its margins.
    return (viewEnd - viewStart) * ((double) x - margin) / std::max (1.0, width - 2.0 * margin) + viewStart;
}

// Says that every n-th bar is drawn at this zoom. Bars 12 px wide give 4, so the drawn ones stand
// 48 px apart.
int barLabelStep (double barWidth) noexcept
{
    if (barWidth > 28.0)
        return 1;
    if (barWidth > 10.0)
        return 4;
    if (barWidth > 3.0)
        return 16;
    return 64;
}

double fixedTempoOffsetMs (const Grid& grid, double t, double oneTime, double beatPeriod)
{
    const double b = grid.timeToBeat (t);
    // Positive when the fixed tempo comes too early. If the grid has beat 100 at 50.03 s and a
    // period of 0.5 s from a one at 0 puts it at 50.00 s, the result is 30 ms.
    return (grid.beatToTime (b) - (oneTime + b * beatPeriod)) * 1000.0;
}

juce::String warpedHeaderText (bool gridExact, int markerSpacing)
{
    if (gridExact)
        return translate ("WARPED  //  EVERY BEAT ON LIVE'S GRID");
    if (markerSpacing == 1)
        return translate ("WARPED  //  A WARP MARKER ON EVERY BAR");
    return translate ("WARPED  //  A WARP MARKER EVERY 8 BARS");
}

juce::String originalHeaderText (double ms)
{
    const auto amount = juce::String (juce::roundToInt (std::abs (ms)));

    if (ms >= 0.0)
        return translate ("ORIGINAL  //  ONE FIXED BPM (RED BARS) IS %1 MS EARLY HERE", amount);
    return translate ("ORIGINAL  //  ONE FIXED BPM (RED BARS) IS %1 MS LATE HERE", amount);
}

juce::String positionReadoutText (const Grid& grid, double playheadSeconds)
{
    // The small addition keeps a beat that was computed as 7.9999999 from being shown as the beat
    // before it. Bars and beats count from 0 inside and from 1 on screen.
    const auto position = grid.barAndBeat ((int64_t) std::floor (grid.timeToBeat (playheadSeconds) + 1.0e-6));
    return translate ("BAR %1   BEAT %2   //   %3 BPM", juce::String (position.bar + 1),
                      juce::String (position.beat + 1), juce::String (grid.localTempo (playheadSeconds), 2));
}

int barLengthInBeats (const Grid& grid, int64_t barStart)
{
    const int m = grid.meter();

    // Looks for the next bar start, at most one beat beyond the usual meter. A bar cut short by a
    // one set after three beats gives 3; if no bar start is found, the meter is returned.
    for (int length = 1; length <= m + 1; ++length)
        if (grid.barAndBeat (barStart + length).beat == 0)
            return length;

    return m;
}

//==============================================================================
WarpView::WarpView()
{
    // Added hidden; updateButtonVisibility shows them once a grid with markers is there.
    addChildComponent (earlierButton);
    addChildComponent (laterButton);
    earlierButton.onClick = [this] { moveTheOne (-1); };
    laterButton.onClick = [this] { moveTheOne (1); };
    updateTooltips();
}

WarpView::~WarpView() = default;

//==============================================================================
void WarpView::setAnalysis (const Grid* grid, const WaveSummary* newSummary, double fileLengthSeconds, bool keepView)
{
    JUCE_ASSERT_MESSAGE_THREAD

    map.grid = grid;
    map.fileLength = fileLengthSeconds;
    summary = newSummary;

    if (grid != nullptr && grid->numBeats() >= 2)
    {
        const auto n = grid->numBeats();
        // The fixed-tempo line drawn in red starts at this beat. The index is clamped because
        // firstOne may lie outside the list of beats.
        oneTime = grid->beats[(size_t) juce::jlimit (0, n - 1, grid->firstOne)];
        beatPeriod = 60.0 / std::max (grid->tempo, 1.0);

        if (keepView && ! map.fixedLine)
        {
            // Moving the one changes the warped time of the whole file, so the range moves by the
            // same amount and the waveform stays put on screen. At 120 BPM, a one moved a beat
            // later from 10.00 to 10.52 s gives 0.52 - 0.5 = 0.02 s. The blend scales it, as file
            // time itself doesn't shift. During a drag the line is frozen and needs no correction.
            const double shift = (grid->beatToTime (0.0) - lastOneTime
                                  - (grid->firstOne - lastFirstOne) * 60.0 / std::max (grid->tempo, 1.0))
                                 * map.blend;

            if (isFinite (shift))
            {
                viewStart += shift;
                viewEnd += shift;
            }
        }

        // Remembered on each call with a usable grid, as the base of the next shift.
        lastOneTime = grid->beatToTime (0.0);
        lastFirstOne = grid->firstOne;
    }

    // A grid that arrives without keepView ends a running drag, since its marker index belonged to
    // the old grid. The owner gets no callback here, and the rest of the gesture is ignored until
    // the button is released.
    if (dragMarker >= 0 && ! keepView)
    {
        dragMarker = -1;
        dragCancelled = true;
        map.fixedLine = false;
    }

    setHoverMarker (-1);
    updateButtonVisibility();
    updateGridExact();
    repaint();
}

void WarpView::setRange (double start, double end)
{
    if (! isFinite (start) || ! isFinite (end))
        return;

    const double length = std::max (1.0, map.toView (map.fileLength));
    const double t0 = map.toView (0.0);

    double width = end - start;
    if (width < minWidthSeconds)
        width = minWidthSeconds;
    // The widest range is the file with 4 s on either side.
    width = std::min (width, length + 8.0);

    const double lowest = t0 - maxLeadSeconds;
    // For a 100 s file and a 10 s range the start may run from -4 to 94. The inner max keeps the
    // upper limit from falling below the lower one, which jlimit requires.
    viewStart = juce::jlimit (lowest, std::max (length + 4.0 - width, lowest), start);
    viewEnd = viewStart + width;
    repaint();
    if (onRangeChanged != nullptr)
        onRangeChanged();
}

void WarpView::zoom (double factor)
{
    const double p = map.toView (playhead);
    // The playhead holds its place while it is inside the view; otherwise the view zooms about its
    // middle.
    const double pivot = (p > viewStart && p < viewEnd) ? p : (viewStart + viewEnd) * 0.5;
    zoomAbout (pivot, factor);
}

void WarpView::zoomAbout (double pivot, double factor)
{
    // Scales both sides by the same factor, so the pivot keeps its x. A range of 10 to 20 with
    // pivot 12 and factor 0.5 becomes 11 to 16.
    const double start = pivot - (pivot - viewStart) * factor;
    const double end = pivot + (viewEnd - pivot) * factor;

    // Refused rather than left to setRange, which would widen the range from its start and so move
    // the pivot. A NaN fails the test as well.
    if (! (end - start >= minWidthSeconds))
        return;

    setRange (start, end);
}

void WarpView::zoomToFit()
{
    setRange (map.toView (0.0) - 0.5, map.toView (map.fileLength) + 0.5);
}

void WarpView::showBars (int firstBar, int count)
{
    const auto* grid = map.grid;

    if (grid == nullptr || grid->numBeats() < 2 || ! (grid->tempo > 0.0))
    {
        zoomToFit();
        return;
    }

    // Counts in bars of equal length on the straight line, from bar 0 at the one. With four beats
    // at 120 BPM and the one at 0.3 s, bars 0 to 3 span 0.3 to 8.3 s.
    const double bar = grid->beatsPerBar * 60.0 / grid->tempo;
    const double one = grid->beatToTime (0.0);
    setRange (one + firstBar * bar, one + (firstBar + count) * bar);
}

void WarpView::setPlayhead (double fileSeconds)
{
    // Moves of up to 0.1 ms cause no repaint. The stored playhead stays as it was, so small steps
    // add up until they pass the limit.
    if (std::abs (fileSeconds - playhead) > 1.0e-4)
    {
        playhead = fileSeconds;
        repaint();
    }
}

void WarpView::setMarkerSpacing (int spacing)
{
    markerSpacing = spacing;
    updateGridExact();
    repaint();
}

// Works out once whether the chosen markers reproduce the grid, so that painting the header
// needn't choose them again. It has to run after each change of grid, file length or spacing. A
// spacing of 0 counts as exact.
void WarpView::updateGridExact()
{
    const auto* grid = map.grid;

    if (markerSpacing == 0 || grid == nullptr || grid->numBeats() < 2)
    {
        gridExact = true;
        return;
    }

    const auto markers = chooseWarpMarkers (*grid, markerSpacingFromInt (markerSpacing), map.fileLength);
    gridExact = markerDeviation (*grid, markers, map.fileLength) < 0.0005;
}

void WarpView::cancelDrag()
{
    if (dragMarker < 0)
        return;

    // The drag is closed before the owner is called, so a callback that comes back into the view
    // finds no drag running. The owner gets the beat's starting time to restore. dragCancelled
    // makes mouseDrag ignore further movement until mouseUp clears it.
    const int index = dragMarker;
    dragMarker = -1;
    dragCancelled = true;
    map.fixedLine = false;

    if (onMarkerMove)
        onMarkerMove (index, dragStartTime, MovePhase::cancelled, false);

    repaint();
}

void WarpView::updateTooltips()
{
    earlierButton.setTooltip (translate ("Move the 1 a beat earlier, when the high click isn't on the 1"));
    laterButton.setTooltip (translate ("Move the 1 a beat later, when the high click isn't on the 1"));
}

void WarpView::updateButtonVisibility()
{
    const bool show = hasMarkers (map.grid);
    earlierButton.setVisible (show);
    laterButton.setVisible (show);
}

void WarpView::moveTheOne (int delta)
{
    if (onMoveTheOne)
        onMoveTheOne (delta);
}

//==============================================================================
float WarpView::timeToX (double t) const noexcept { return warpTimeToX (t, viewStart, viewEnd, getWidth()); }

double WarpView::xToTime (float x) const noexcept { return warpXToTime (x, viewStart, viewEnd, getWidth()); }

bool WarpView::hasBeats() const noexcept { return map.grid != nullptr && map.grid->numBeats() >= 2; }

bool WarpView::isSpeech() const noexcept { return map.grid != nullptr && map.grid->type == 2; }

bool WarpView::hasWaveform() const noexcept { return summary != nullptr && ! summary->isEmpty(); }

// Measured between beats 0 and 1 with the current map, so it follows the blend. Elsewhere in an
// unwarped recording beats may be wider or narrower. The caller has to make sure there is a grid.
double WarpView::pixelsPerBeat() const
{
    const auto* grid = map.grid;
    return timeToX (map.toView (grid->beatToTime (1.0))) - timeToX (map.toView (grid->beatToTime (0.0)));
}

// The left button ends at x = 82, so handles left of x = 100 are affected. In a view 1000 px wide
// the right button starts at 918, which affects handles beyond 876.
bool WarpView::handleMeetsButton (float x) const noexcept
{
    // The handle (18 px) and its bar number must stay clear of the THE 1 buttons.
    if (earlierButton.isVisible() && (float) earlierButton.getRight() + 6.0f > x - 12.0f)
        return true;
    return laterButton.isVisible() && x + 36.0f > (float) laterButton.getX() - 6.0f;
}

// Gives the index into the grid's beats of the nearest marker that can be grabbed, or -1.
int WarpView::markerAt (juce::Point<float> position) const
{
    const auto* grid = map.grid;

    if (! hasMarkers (grid) || ! onMarkerMove || ! hasWaveform())
        return -1;
    // No marker can be taken while the view moves between ORIGINAL and WARPED, because the blend
    // decides which way a drag moves the beat.
    if (map.blend > 0.02 && map.blend < 0.98)
        return -1;
    if (position.y < stripTop || position.y > layout.stripBottom() + 4.0f)
        return -1;
    if (position.x < 20.0f || position.x > layout.plotRight() + 2.0f)
        return -1;

    const double ppb = pixelsPerBeat();
    const int step = barLabelStep (grid->meter() * ppb);
    const double b = grid->timeToBeat (map.toFile (xToTime (position.x)));

    if (! isFinite (b))
        return -1;

    // A third of a beat, at most 9 px: 6 px when beats are 18 px apart. This keeps the reach of
    // neighbouring markers from overlapping. The small addition lets a distance equal to the limit
    // count despite the strict comparison below.
    const double limit = std::min (ppb / 3.0, 9.0) + 0.001;
    int best = -1;
    double bestDistance = limit;

    for (auto i = (int64_t) std::floor (b) - 2; i <= (int64_t) std::ceil (b) + 2; ++i)
    {
        // Beat numbers count from the one, list indices from the first beat.
        const auto index = i + grid->firstOne;
        if (index < 0 || index >= grid->numBeats())
            continue;

        const bool barStart = grid->barAndBeat (i).beat == 0;
        // Follows what paintBeatGrid shows: bar handles can be grabbed when each bar is drawn,
        // beat dots when beats are more than 14 px apart. Change both places together.
        if (barStart ? step != 1 : ppb <= 14.0)
            continue;

        const float x = timeToX (map.toView (grid->beats[(size_t) index]));
        if (x < layout.plotX || x > layout.plotRight())
            continue;
        if (barStart && handleMeetsButton (x))
            continue;

        const double distance = std::abs ((double) x - position.x);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = (int) index;
        }
    }

    return best;
}

void WarpView::setHoverMarker (int index)
{
    if (index == hoverMarker)
        return;

    hoverMarker = index;
    setMouseCursor (index >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

juce::String WarpView::getTooltip()
{
    // Silent during a drag, so the hint doesn't cover the marker being moved.
    if (hoverMarker >= 0 && dragMarker < 0)
        return translate ("Drag to move this warp marker: it snaps onto the nearest hit (hold %1 to place it "
                          "freely). Right-click to put it back, or to set the 1 here.",
                          translate ("Alt"));
    return {};
}

//==============================================================================
void WarpView::resized()
{
    layout = layoutWarpView (getWidth(), getHeight());
    earlierButton.setBounds (layout.earlierButton);
    laterButton.setBounds (layout.laterButton);
}

void WarpView::mouseMove (const juce::MouseEvent& e)
{
    setHoverMarker (markerAt (e.position));
}

void WarpView::mouseExit (const juce::MouseEvent&)
{
    // A drag may leave the view and go on, so its marker keeps the highlight.
    if (dragMarker < 0)
        setHoverMarker (-1);
}

void WarpView::mouseDown (const juce::MouseEvent& e)
{
    // Flags left from an earlier gesture are cleared before anything else. A press that hits no
    // marker then returns with dragMarker below 0, which mouseDrag reads as panning and mouseUp as
    // a possible seek.
    panStartView = viewStart;
    panning = false;
    dragCancelled = false;
    pressedMenu = false;

    const int index = markerAt (e.position);
    if (index < 0)
        return;

    if (e.mods.isPopupMenu())
    {
        pressedMenu = true;
        if (onMarkerMenu)
            onMarkerMenu (index);
        return;
    }

    const auto& grid = *map.grid;
    setHoverMarker (index);
    dragMarker = index;
    dragMoved = false;
    downX = e.position.x;
    dragStartTime = grid.beats[(size_t) index];
    dragTime = dragStartTime;
    // Home is where the analysis had put the beat if it was moved before, otherwise where it is
    // now.
    dragHomeTime = grid.isMoved (index) ? grid.analysedBeats[(size_t) index] : dragStartTime;

    // Freezes the line that warpedTime uses at this moment, so nothing jumps when the drag begins.
    map.fixedLine = true;
    map.fixedOffset = grid.beatToTime (0.0);
    map.fixedScale = 60.0 / std::max (grid.tempo, 1.0);

    // The owner changes the live grid while the marker moves. Pointer positions are converted with
    // this copy, so an edit can't feed back into the next one. The copied map still points at the
    // live grid until the last line redirects it.
    dragGrid = grid;
    dragMap = map;
    dragMap.grid = &dragGrid;
}

void WarpView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragCancelled || pressedMenu)
        return;

    const double pixels = std::max (1.0, getWidth() - 2.0 * margin);

    if (dragMarker < 0)
    {
        const auto dx = (double) juce::roundToInt (e.position.x - e.mouseDownPosition.x);

        // Up to 3 px still counts as a click. Once panning has begun it stays on, even if the
        // pointer returns to where it started.
        if (std::abs (dx) > 3.0)
            panning = true;

        if (panning)
        {
            const double width = viewEnd - viewStart;
            // Computed from the range at the press, so rounding doesn't pile up. With 10 s across
            // 1000 px, 100 px to the right shows the view 1 s earlier.
            const double start = panStartView - dx * width / pixels;
            setRange (start, start + width);
        }
        return;
    }

    // A press that shakes by 2 px or less doesn't move the beat; mouseUp treats it as a click.
    if (std::abs (e.position.x - downX) > 2.0f)
        dragMoved = true;

    if (! dragMoved)
        return;

    const double d0 = dragMap.toView (dragStartTime);
    const double delta = (viewEnd - viewStart) / pixels * (e.position.x - downX);

    // ORIGINAL: the marker follows the mouse over the waveform. WARPED: the marker stays on the
    // straight grid and the audio slides under it, so the file time moves the other way.
    double target = dragMap.blend < 0.5 ? dragMap.toFile (d0 + delta) : dragMap.toFile (d0 - delta);

    // Within 3 px of home the beat goes back exactly there, so a move can be undone by hand.
    if (std::abs (timeToX (dragMap.toView (target)) - timeToX (dragMap.toView (dragHomeTime))) <= 3.0f)
        target = dragHomeTime;

    const int index = dragMarker;
    dragTime = target;

    if (onMarkerMove)
        onMarkerMove (index, target, MovePhase::dragging, e.mods.isAltDown());

    // The owner may have clamped the beat, or dropped the drag from inside the callback.
    if (dragMarker == index && map.grid != nullptr && index < map.grid->numBeats())
        dragTime = map.grid->beats[(size_t) index];

    repaint();
}

void WarpView::mouseUp (const juce::MouseEvent& e)
{
    if (dragCancelled)
    {
        // The gesture was already ended elsewhere, so its release neither seeks nor reports a
        // marker move.
        dragCancelled = false;
        setHoverMarker (markerAt (e.position));
        return;
    }

    if (pressedMenu)
    {
        pressedMenu = false;
        return;
    }

    if (dragMarker < 0)
    {
        // A press without panning is a click and seeks to the file time under the pointer.
        if (! panning && onSeek)
            onSeek (map.toFile (xToTime (e.position.x)));
        panning = false;
        return;
    }

    const int index = dragMarker;
    // Cleared before the callbacks, so that a setAnalysis called from them doesn't meet a running
    // drag. The released time is the one mouseDrag read back from the grid, not the raw pointer
    // time.
    dragMarker = -1;
    map.fixedLine = false;

    if (dragMoved)
    {
        if (onMarkerMove)
            onMarkerMove (index, dragTime, MovePhase::released, e.mods.isAltDown());
    }
    else if (onSeek)
    {
        // A click on a marker seeks to the beat itself rather than to the spot under the pointer.
        onSeek (dragStartTime);
    }

    dragMoved = false;
    setHoverMarker (markerAt (e.position));
    repaint();
}

void WarpView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (std::abs (wheel.deltaX) <= std::abs (wheel.deltaY) && ! e.mods.isShiftDown())
    {
        // The exponential makes equal turns up and down cancel out. A deltaY of 0.1 gives a factor
        // of about 0.89, which zooms in.
        zoomAbout (xToTime (e.position.x), std::exp (-1.2 * wheel.deltaY));
        return;
    }

    // With Shift held, a vertical wheel scrolls instead, so the larger of the two deltas is used.
    // A delta of 0.2 in a 10 s view moves it by 1 s.
    const double delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    const double width = viewEnd - viewStart;
    setRange (viewStart - width * delta / 2.0, viewEnd - width * delta / 2.0);
}

void WarpView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // A pinch that doubles the scale halves the range. The floor of 0.1 limits one step to a
    // factor of 10 and avoids a division by zero.
    zoomAbout (xToTime (e.position.x), 1.0 / std::max ((double) scaleFactor, 0.1));
}

//==============================================================================
void WarpView::paint (juce::Graphics& g)
{
    // The order is the stacking: bands lie behind the waveform, grid lines over it, and the CHECK
    // tags and the playhead come last so that no line crosses them. Without a waveform just the
    // frame is drawn.
    paintBackground (g);

    if (! hasWaveform())
        return;

    paintCheckBands (g);
    paintWaveform (g);
    paintReadout (g);
    paintBeatGrid (g);
    paintDragHome (g);
    paintFixedBars (g);
    paintCheckLabels (g);
    paintPlayhead (g);
}

void WarpView::paintBackground (juce::Graphics& g) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    tk::space::drawPanel (g, getLocalBounds().toFloat());
    tk::space::drawCornerBrackets (g, { 16.0f, 16.0f, w - 32.0f, h - 32.0f }, palette::amber.withAlpha (0.7f), 22.0f);

    const juce::Rectangle<float> vignette (12.0f, 12.0f, std::max (0.0f, w - 24.0f), std::max (0.0f, h - 24.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, vignette.getCentre(),
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x90),
                                             { 12.0f, 12.0f }, true));
    g.fillRoundedRectangle (vignette, 8.0f);

    g.setColour (palette::amber.withAlpha (0.035f));
    for (float y = 14.0f; y < std::max (0.0f, h - 24.0f) + 10.0f; y += 3.0f)
        g.fillRect (14.0f, y, std::max (0.0f, w - 24.0f) - 4.0f, 1.0f);
}

void WarpView::paintCheckBands (juce::Graphics& g) const
{
    if (map.grid == nullptr)
        return;

    const auto right = layout.plotRight();

    for (const auto& spot : map.grid->spots)
    {
        const auto startX = timeToX (map.toView (spot.start));
        const auto endX = std::min (right, timeToX (map.toView (spot.end)));
        const auto left = std::max (layout.plotX, startX);

        if (left >= right || endX <= layout.plotX)
            continue;

        // A spot narrower than 2 px at this zoom is widened so that it stays visible.
        const auto bandRight = std::max (endX, left + 2.0f);
        const auto width = bandRight - left;

        g.setColour (palette::orange.withAlpha (0.1f));
        g.fillRect (left, layout.waveTop, width, layout.waveHeight);
        g.setColour (palette::orange.withAlpha (0.75f));
        g.fillRect (left, layout.waveBottom() - 3.0f, width, 3.0f);

        g.setColour (palette::orange.withAlpha (0.45f));
        // An edge line marks a real start or end. Where the band was cut at the plot's border, x
        // falls outside these limits and no line appears.
        for (const auto x : { left, bandRight - 1.0f })
            if (x > layout.plotX + 1.0f && x < right - 2.0f)
                g.fillRect (x, layout.waveTop, 1.0f, layout.waveHeight);
    }
}

void WarpView::paintWaveform (juce::Graphics& g) const
{
    const auto n = (int) layout.plotWidth;
    if (n <= 0)
        return;

    // One more edge than columns: neighbours share an edge, so no audio falls between two columns
    // or is counted in both.
    std::vector<double> edges ((size_t) n + 1);
    for (int k = 0; k <= n; ++k)
        edges[(size_t) k] = map.toFile (xToTime (layout.plotX + (float) k));

    std::vector<WaveColumn> columns ((size_t) n);
    for (int k = 0; k < n; ++k)
        columns[(size_t) k] = waveColumn (*summary, edges[(size_t) k], edges[(size_t) k + 1]);

    const auto centre = layout.waveCentre();
    g.setColour (palette::cream.withAlpha ((juce::uint8) 20));
    g.fillRect (layout.plotX, centre, layout.plotWidth, 1.0f);

    drawWaveform (g, columns, layout.plotX, centre, 0.47f * layout.waveHeight, true, -1.0e9f);
}

void WarpView::paintReadout (juce::Graphics& g) const
{
    if (! hasBeats())
        return;

    const auto& grid = *map.grid;
    const auto font = tk::space::uiFont (11.5f);

    // The position stays whole on the right; the header takes the room left of it.
    const auto position = positionReadoutText (grid, playhead);
    const auto positionWidth = std::min (font.getStringWidthFloat (position) + 2.0f, layout.readout.getWidth());
    const auto headerBox = layout.readout.withTrimmedRight (positionWidth + 12.0f);

    g.setFont (font);
    if (map.blend > 0.5)
    {
        g.setColour (palette::amber.withAlpha (0.55f));
        tk::space::drawFittingText (g, warpedHeaderText (gridExact, markerSpacing), headerBox, juce::Justification::centredLeft);
    }
    else
    {
        const auto x = timeToX (map.toView (playhead));
        const bool playheadShown = x >= layout.plotX && x <= layout.plotRight();
        // The offset is taken at the playhead while it is in view, otherwise at the middle of the
        // view, so HERE in the text refers to something on screen.
        const double probe = playheadShown ? playhead : map.toFile ((viewStart + viewEnd) * 0.5);

        g.setColour (palette::red.brighter (0.35f));
        tk::space::drawFittingText (g, originalHeaderText (fixedTempoOffsetMs (grid, probe, oneTime, beatPeriod)), headerBox,
                                    juce::Justification::centredLeft);
    }

    g.setFont (font);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 217));
    tk::space::drawFittingText (g, position, layout.readout.withLeft (layout.readout.getRight() - positionWidth),
                                juce::Justification::centredRight);
}

void WarpView::paintBeatGrid (juce::Graphics& g) const
{
    if (! hasBeats())
        return;

    const auto& grid = *map.grid;
    const double ppb = pixelsPerBeat();
    const double barWidth = grid.meter() * ppb;
    const int step = barLabelStep (barWidth);
    const bool hasSetOnes = ! grid.setOnes.empty();
    const auto stripBottom = layout.stripBottom();
    const auto waveBottom = layout.waveBottom();

    // One beat more on each side covers rounding at the borders; lines outside the plot are
    // dropped below.
    const double first = std::floor (grid.timeToBeat (map.toFile (viewStart)) - 1.0);
    const double last = std::ceil (grid.timeToBeat (map.toFile (viewEnd)) + 1.0);
    if (! isFinite (first) || ! isFinite (last) || last - first > maxLinesPerPaint)
        return;

    for (auto n = (int64_t) first; n <= (int64_t) last; ++n)
    {
        const auto position = grid.barAndBeat (n);
        const bool barStart = position.beat == 0;

        // Bars before the one have negative numbers. With a step of 4, bars -4, 0 and 4 are drawn.
        // Lines between bar starts need at least 7 px per beat.
        if (barStart ? ((position.bar % step) + step) % step != 0 : ppb < 7.0)
            continue;

        const double t = grid.beatToTime ((double) n);
        if (t < -0.5 || t > map.fileLength + 0.5)
            continue;

        const auto x = timeToX (map.toView (t));
        if (x < layout.plotX || x > layout.plotRight())
            continue;

        const auto index = (int) (n + grid.firstOne);
        const bool active = index == hoverMarker || index == dragMarker;
        const bool moved = grid.isMoved (index);
        const bool setOne = grid.isSetOne (index);

        if (! barStart)
        {
            g.setColour (moved ? palette::green.withAlpha (0.7f) : palette::grooveGrey.brighter (0.3f).withAlpha (0.8f));
            drawVerticalLine (g, x, stripBottom + 2.0f, waveBottom, active ? 1.6f : 1.0f);

            // The same 14 px limit as in markerAt, so each dot shown belongs to a beat that hit
            // testing considers.
            if (ppb > 14.0)
            {
                const float radius = active ? 4.0f : (moved ? 3.2f : 2.5f);
                g.setColour (moved ? palette::green : (active ? palette::lightAmber : palette::lightAmber.withAlpha (0.45f)));
                g.fillEllipse (x - radius, stripBottom - 3.5f - radius, 2.0f * radius, 2.0f * radius);
            }
            continue;
        }

        const bool firstBar = position.bar == 0;
        g.setColour (moved ? palette::green.withAlpha (0.75f) : palette::amber.withAlpha (firstBar ? 0.6f : 0.28f));
        drawVerticalLine (g, x, stripBottom, waveBottom, (firstBar || active) ? 1.6f : 1.0f);

        if (! handleMeetsButton (x))
        {
            juce::Path handle;
            handle.addRoundedRectangle (x - 9.0f, 24.0f, 18.0f, 12.0f, 3.0f);
            handle.addTriangle (x - 9.0f, 35.0f, x + 9.0f, 35.0f, x, 44.0f);

            g.setColour (moved ? palette::green
                               : ((firstBar || active) ? palette::lightAmber : palette::lightAmber.withAlpha (0.75f)));
            g.fillPath (handle);

            // The highlight takes precedence over the green outline of a set one.
            if (active)
            {
                g.setColour (palette::cream.withAlpha (0.9f));
                g.strokePath (handle, juce::PathStrokeType (1.2f));
            }
            else if (setOne)
            {
                g.setColour (palette::green);
                g.strokePath (handle, juce::PathStrokeType (1.6f));
            }
        }

        // The room counts between drawn bars. Bars 30 px wide are all drawn but get no number,
        // while bars 12 px wide with a step of 4 leave 48 px and do.
        if (step * barWidth > 34.0)
        {
            auto label = juce::String (position.bar + 1);

            if (hasSetOnes)
            {
                const int length = barLengthInBeats (grid, n);
                // An unusual bar length is added if the bar itself has more than 64 px: three
                // beats of 22 px in bar 5 give "5 3/4". Without set ones the search is skipped.
                if (length != grid.beatsPerBar && length * ppb > 64.0)
                    label << " " << length << "/4";
            }

            // A number that would run past the plot's right edge is left out rather than drawn over the frame.
            const auto font = tk::space::uiFont (12.0f);
            if (x + 11.0f + font.getStringWidthFloat (label) <= layout.plotRight())
            {
                g.setFont (font);
                g.setColour (palette::cream.withAlpha (0.8f));
                g.drawText (label, juce::Rectangle<float> (x + 11.0f, 22.0f, 60.0f, 16.0f), juce::Justification::centredLeft,
                            false);
            }
        }
    }
}

void WarpView::paintDragHome (juce::Graphics& g) const
{
    if (dragMarker < 0 || ! dragMoved)
        return;

    // Marks the place where mouseDrag snaps the beat back.
    const auto x = timeToX (map.toView (dragHomeTime));
    if (x < layout.plotX || x > layout.plotRight())
        return;

    g.setColour (palette::lightAmber.withAlpha (0.55f));
    drawDashedVerticalLine (g, x, layout.stripBottom(), layout.waveBottom(), 3.0f, 3.0f, 1.0f);
}

void WarpView::paintFixedBars (juce::Graphics& g) const
{
    if (! hasBeats() || map.blend >= 0.98 || ! (beatPeriod > 0.0))
        return;

    const auto& grid = *map.grid;
    const int m = grid.meter();
    const double span = viewEnd - viewStart;

    // Under 6 px per bar the red lines would run together, so none are drawn.
    if (! (span > 0.0) || m * beatPeriod / span * layout.plotWidth < 6.0)
        return;

    const bool hasSetOnes = ! grid.setOnes.empty();
    // Rounded down to a whole number of bars, so that steps of m land on bar starts: with m = 4, a
    // view starting at beat 13.2 begins at 12.
    const double firstBeat = m * std::floor (((map.toFile (viewStart) - oneTime) / beatPeriod - 1.0) / m);
    const double lastBeat = std::ceil ((map.toFile (viewEnd) - oneTime) / beatPeriod + 1.0);
    if (! isFinite (firstBeat) || ! isFinite (lastBeat) || lastBeat - firstBeat > maxLinesPerPaint)
        return;

    g.setColour (palette::red.brighter (0.25f).withAlpha ((float) ((1.0 - map.blend) * 0.85)));

    // Set ones make bars uneven, so each beat is visited and the grid is asked whether a bar
    // starts there.
    for (auto k = (int64_t) firstBeat; k <= (int64_t) lastBeat; k += hasSetOnes ? 1 : m)
    {
        if (hasSetOnes && grid.barAndBeat (k).beat != 0)
            continue;

        // The time comes from the fixed tempo and then passes through the map, so the gap to the
        // amber line is the drift at that bar.
        const auto x = timeToX (map.toView (oneTime + (double) k * beatPeriod));
        if (x >= layout.plotX && x <= layout.plotRight())
            drawDashedVerticalLine (g, x, layout.waveTop, layout.waveBottom(), 6.0f, 4.0f, 1.6f);
    }
}

void WarpView::paintCheckLabels (juce::Graphics& g) const
{
    if (map.grid == nullptr || map.grid->spots.empty())
        return;

    const auto text = translate ("CHECK");
    const auto font = tk::space::uiFont (11.0f);
    const auto textWidth = font.getStringWidthFloat (text);

    for (const auto& spot : map.grid->spots)
    {
        const auto left = std::max (layout.plotX, timeToX (map.toView (spot.start)));
        const auto endX = timeToX (map.toView (spot.end));

        if (left >= layout.plotRight() - 4.0f || endX <= layout.plotX)
            continue;

        // A tag near the right edge is moved left so it ends inside the plot instead of running past it.
        const auto tagWidth = std::min (textWidth + 12.0f, layout.plotRight() - layout.plotX - 8.0f);
        // In a very narrow plot the left limit wins over the right one.
        const auto tagX = std::max (layout.plotX + 4.0f, std::min (left + 4.0f, layout.plotRight() - 4.0f - tagWidth));
        const juce::Rectangle<float> box (tagX, layout.waveTop + 4.0f, tagWidth, 16.0f);
        g.setColour (palette::orange.withAlpha ((juce::uint8) 0xe6));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (checkLabelText);
        g.setFont (font);
        tk::space::drawFittingText (g, text, box.reduced (3.0f, 0.0f), juce::Justification::centred);
    }
}

void WarpView::paintPlayhead (juce::Graphics& g) const
{
    const auto x = timeToX (map.toView (playhead));
    if (x < layout.plotX || x > layout.plotRight())
        return;

    const auto bottom = layout.waveBottom();
    const auto height = bottom - stripTop;

    // Clear at both ends with the colour added in the middle, so the glow is strongest at the
    // playhead and fades over 10 px to each side.
    juce::ColourGradient glow (palette::red.withAlpha (0.0f), x - 10.0f, 0.0f, palette::red.withAlpha (0.0f), x + 10.0f,
                               0.0f, false);
    glow.addColour (0.5, palette::red.withAlpha ((juce::uint8) 0x52));
    g.setGradientFill (glow);
    g.fillRect (x - 10.0f, stripTop, 20.0f, height);

    g.setColour (palette::red.brighter (0.6f));
    g.fillRect (x - 0.75f, stripTop, 1.5f, height);

    juce::Path arrows;
    arrows.addTriangle (x - 6.0f, stripTop, x + 6.0f, stripTop, x, stripTop + 7.0f);
    arrows.addTriangle (x - 6.0f, bottom, x + 6.0f, bottom, x, bottom - 7.0f);
    g.setColour (palette::red);
    g.fillPath (arrows);
}

} // namespace tk
