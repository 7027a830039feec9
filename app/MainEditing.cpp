// Hand edits of the beat grid: marker drags and the marker menu, the 1, the meter, undo and redo.

#include "app/MainComponent.h"

#include "analysis/GridEdits.h"
#include "core/Translation.h"

#include <cmath>
#include <limits>

namespace tk
{
namespace
{
    /** One hand edit as an undo step: installs the grid after it, or the grid before it. */
    class GridEdit final : public juce::UndoableAction
    {
    public:
        // Both grids are kept whole rather than as a difference, so a step can be undone without
        // knowing what kind of edit it was. They come in by value and are moved, so later changes
        // to the caller's grids don't reach the history.
        GridEdit (std::function<void (const Grid&)> installer, Grid gridBefore, Grid gridAfter)
            : apply (std::move (installer)), before (std::move (gridBefore)), after (std::move (gridAfter))
        {
        }

        // The undo manager calls this for the first run and again for each redo, which is why
        // recordEdit never installs the grid itself. Returning true keeps the action in the
        // history.
        bool perform() override
        {
            apply (after);
            return true;
        }

        bool undo() override
        {
            apply (before);
            return true;
        }

    private:
        std::function<void (const Grid&)> apply;
        Grid before, after;
    };

    /** How the released marker met the audio around it. */
    enum class SnapResult
    {
        // Alt was held, the marker ended at its analysed place before any search, or the hit that
        // was found did not hold.
        none,
        snapped,
        noClearHit,
        // The search got no readable audio, which the status line tells apart from audio without a
        // hit.
        unreadable
    };

    /** The length the marker range takes: the file's, or no limit when it is unknown. */
    double markerLimit (double lengthSeconds) noexcept
    {
        // trackLengthSeconds answers 0 for an unknown length. Infinity as the upper bound then
        // excludes no finite time.
        return lengthSeconds > 0.0 ? lengthSeconds : std::numeric_limits<double>::infinity();
    }

    /** Two decimals; a time that rounds to zero reads "0.00", never "-0.00". */
    juce::String twoDecimals (double seconds) { return juce::String (std::abs (seconds) < 0.005 ? 0.0 : seconds, 2); }

    // Needs a grid with at least one beat, otherwise the upper limit would be -1. The clamp covers
    // a first 1 outside the beats: with 10 beats, a firstOne of 12 reads beat 9.
    double firstOneTime (const Grid& grid)
    {
        return grid.beats[(size_t) juce::jlimit (0, grid.numBeats() - 1, (int) grid.firstOne)];
    }
} // namespace

//==============================================================================
bool sameBeats (const Grid& a, const Grid& b) noexcept
{
    // The loop indexes both vectors by the size of a, so unequal sizes have to leave first.
    if (a.beats.size() != b.beats.size())
        return false;
    for (size_t i = 0; i < a.beats.size(); ++i)
        if (! (a.beats[i] == b.beats[i]))   // NaN never equals itself
            return false;
    return true;
}

// Decides whether an edit becomes an undo step. Times are compared exactly, without tolerance, and
// a pure change of meter or of the 1 counts although no beat moves. Differences in other fields of
// the grid, such as analysedBeats, do not count.
bool sameEditState (const Grid& a, const Grid& b) noexcept
{
    return sameBeats (a, b) && a.firstOne == b.firstOne && a.beatsPerBar == b.beatsPerBar && a.setOnes == b.setOnes;
}

// Counts from the first 1, so a beat ahead of it goes in as a negative number. With firstOne 2,
// index 6 goes in as 4; an answer of bar 1, beat 0 is shown as bar 2, beat 1.
BarBeat shownBarAndBeat (const Grid& grid, int32_t index)
{
    const auto bb = grid.barAndBeat ((int64_t) index - grid.firstOne);
    return { bb.bar + 1, bb.beat + 1 };
}

// The sign is written apart from the absolute value, so that later beats show a plus as well:
// 0.0125 gives "+12.5", -0.004 gives "-4.0", and 0 gives "+0.0".
juce::String signedMsText (double seconds)
{
    const double ms = seconds * 1000.0;
    return (ms < 0.0 ? "-" : "+") + juce::String (std::abs (ms), 1);
}

//==============================================================================
double MainComponent::trackLengthSeconds() const noexcept
{
    return currentAnalysis != nullptr ? fileLengthSeconds (*currentAnalysis) : 0.0;
}

juce::String MainComponent::undoKeyName (bool redo)
{
    return redo ? "Ctrl+Y" : "Ctrl+Z";
}

// Takes ownership of both objects. A null analysis returns before anything is replaced, so the
// installed track and its summary stay.
void MainComponent::installAnalysis (std::unique_ptr<Analysis> analysis, std::unique_ptr<WaveSummary> summary)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (analysis == nullptr)
        return;
    currentAnalysis = std::move (analysis);
    currentSummary = std::move (summary);
    installResult();
}

// The one way a finished edit reaches the track: first run, undo, redo and a cancelled drag all
// end here, so anything else that has to follow the grid belongs here too.
void MainComponent::applyGrid (const Grid& grid)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr)
        return;

    // A caller may pass the track's own grid after changing it in place; there is nothing to copy
    // then.
    if (&grid != &currentAnalysis->grid)
        currentAnalysis->grid = grid;
    player.setGrid (currentAnalysis->grid);
    // The view gets the address of the track's grid, not of the argument, which is often a
    // caller's local or a copy inside an undo step. The summary and length go along unchanged, and
    // true keeps the visible range.
    warpView.setAnalysis (&currentAnalysis->grid, currentSummary.get(), trackLengthSeconds(), true);
    if (batchPanel != nullptr)
        batchPanel->syncFromMain (*currentAnalysis);

    updateFlightRows();
    resized();
    overview.repaint();
    repaint();
}

void MainComponent::recordEdit (const Grid& before, const Grid& after)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (sameEditState (before, after))
        return;

    // Without a new transaction, JUCE would add this action to the previous one, and a single
    // Ctrl+Z would take back several edits.
    undoManager.beginNewTransaction();
    // The undo manager owns the action and performs it at once, so the new grid is installed when
    // this returns. Capturing this is fine because the manager is a member and its history goes
    // with the component.
    undoManager.perform (new GridEdit ([this] (const Grid& g) { applyGrid (g); }, before, after));
}

//==============================================================================
void MainComponent::markerMoved (int beatIndex, double fileSeconds, MovePhase phase, bool alt)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr)
        return;

    auto& grid = currentAnalysis->grid;
    if (grid.type == 2 || beatIndex < 0 || beatIndex >= grid.numBeats())
        return;

    // Whatever phase arrives first opens the drag. The calls that follow change the track's grid
    // in place, so this copy is the only record of the state before it, needed for the cancel and
    // for the undo step.
    if (! markerDragging)
    {
        dragStartGrid = grid;
        markerDragging = true;
    }

    // The whole starting grid comes back, not just this marker, and no undo step is recorded.
    if (phase == MovePhase::cancelled)
    {
        markerDragging = false;
        applyGrid (dragStartGrid);
        setStatus (translate ("Cancelled: the marker is back where it was."), statusColours::info);
        return;
    }

    const double limit = markerLimit (trackLengthSeconds());
    const auto i = (size_t) beatIndex;
    // From here on the code reads grid.beats[i] instead of fileSeconds, so the player and the hit
    // search use the time the grid really holds after the move.
    grid.moveMarker (beatIndex, fileSeconds, limit);

    // A drag step stays cheap: the player gets one beat time, and nothing is recorded or sent to
    // the batch panel until the release.
    if (phase == MovePhase::dragging)
    {
        player.setBeatTime (beatIndex, grid.beats[i]);
        overview.repaint();
        return;
    }

    auto snap = SnapResult::none;
    // Alt leaves the marker exactly where it was dropped. A marker that is back at its analysed
    // place is not pulled away to a hit either.
    if (! alt && grid.isMoved (beatIndex))
    {
        bool found = false, readable = true;
        const double hit = snapToNearestHit (player.decodedAudio(), grid.beats[i], found, &readable);
        if (found)
        {
            const double analysed = grid.analysedBeats[i];
            // A hit within 1.5 ms of the analysed time counts as that time, so the marker is truly
            // back instead of moved by a hair. With the beat analysed at 10.000 s, a hit at 10.001
            // gives 10.000, while a hit at 10.002 is used as it is.
            grid.moveMarker (beatIndex, std::abs (hit - analysed) < 0.0015 ? analysed : hit, limit);
            // The grid need not end up on the hit, so the result is checked: within 1 ms of it, or
            // back at the analysed place. Otherwise the release is reported as a plain move by
            // hand.
            if (std::abs (grid.beats[i] - hit) < 0.001 || ! grid.isMoved (beatIndex))
                snap = SnapResult::snapped;
        }
        else
        {
            snap = readable ? SnapResult::noClearHit : SnapResult::unreadable;
        }
    }

    // Has to run before the copy below, so that the undo step holds the settled grid.
    grid.settleEdits();
    markerDragging = false;

    // A copy, because grid refers to the track's own grid, which applyGrid writes to.
    const Grid after = grid;
    // A marker dropped where it started makes no undo step, but the player has followed the drag
    // and must still be given the final grid.
    if (sameBeats (after, dragStartGrid))
        applyGrid (after);
    else
        recordEdit (dragStartGrid, after);

    const auto bb = shownBarAndBeat (after, beatIndex);
    const juce::String bar (bb.bar), beat (bb.beat);

    // Comes first because the failed read matters more than the distance. The marker keeps its
    // released position and the undo step stands.
    if (snap == SnapResult::unreadable)
    {
        setStatus (translate ("Can't read %1", currentAnalysis->path), statusColours::failure);
        return;
    }

    if (! after.isMoved (beatIndex))
    {
        setStatus (translate ("Bar %1, beat %2: back where Tiklo put it.", bar, beat), statusColours::success);
        return;
    }

    // Measured from the analysed time, not from where this drag began, so a second drag of the
    // same marker reports the total shift.
    const auto ms = signedMsText (after.beats[i] - after.analysedBeats[i]);
    const auto key = undoKeyName (false);
    switch (snap)
    {
        case SnapResult::snapped:
            setStatus (translate ("Bar %1, beat %2: onto the nearest hit, %3 ms from Tiklo's beat. %4 undoes it.", bar, beat, ms, key),
                       statusColours::success);
            return;
        case SnapResult::noClearHit:
            setStatus (translate ("Bar %1, beat %2: %3 ms from Tiklo's beat, no clear hit to snap to. %4 undoes it.", bar, beat, ms, key),
                       statusColours::hint);
            return;
        case SnapResult::none:
        // Already reported above; listed so that the switch names each result.
        case SnapResult::unreadable:
            setStatus (translate ("Bar %1, beat %2: moved by hand, %3 ms from where Tiklo had it. %4 undoes it.", bar, beat, ms, key),
                       statusColours::success);
            return;
    }
}

void MainComponent::showMarkerMenu (int beatIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr)
        return;
    const auto& grid = currentAnalysis->grid;
    if (grid.type == 2 || beatIndex < 0 || beatIndex >= grid.numBeats())
        return;

    // Starts at 1 because JUCE reports 0 when the menu is closed without a choice, which ends in
    // the default case.
    enum ItemId { putBack = 1, putAllBack, takeThisOut, setHere, takeAllOut };

    const auto bb = shownBarAndBeat (grid, beatIndex);
    const int moved = grid.countMoved();
    const int setOnes = grid.countSetOnes();

    juce::PopupMenu menu;
    menu.addSectionHeader (translate ("BAR %1, BEAT %2", juce::String (bb.bar), juce::String (bb.beat)));
    menu.addItem (putBack, translate ("PUT IT BACK WHERE TIKLO HAD IT"), grid.isMoved (beatIndex));
    menu.addItem (putAllBack, translate ("PUT ALL MOVED MARKERS BACK (%1)", juce::String (moved)), moved > 0);
    menu.addSeparator();
    // The two items exclude each other. On the first 1 itself the second is shown greyed out, as
    // there is nothing to set.
    if (grid.isSetOne (beatIndex))
        menu.addItem (takeThisOut, translate ("TAKE THIS 1 OUT"));
    else
        menu.addItem (setHere, translate ("THE 1 IS HERE FROM NOW ON"), beatIndex != grid.firstOne);
    menu.addItem (takeAllOut, translate ("TAKE OUT EVERY 1 YOU SET (%1)", juce::String (setOnes)), setOnes > 0);

    // Returns at once; the choice arrives later, when the component may be gone, hence the safe
    // pointer. Only the beat index is carried over, and the chosen method reads the grid afresh.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe = juce::Component::SafePointer<MainComponent> (this), beatIndex] (int chosen)
                        {
                            if (safe == nullptr)
                                return;
                            switch (chosen)
                            {
                                case putBack:     safe->putMarkersBack (beatIndex); break;
                                case putAllBack:  safe->putMarkersBack (-1); break;
                                case takeThisOut: safe->takeOutOnes (beatIndex); break;
                                case setHere:     safe->setOneHere (beatIndex); break;
                                case takeAllOut:  safe->takeOutOnes (-1); break;
                                default:          break;
                            }
                        });
}

//==============================================================================
void MainComponent::putMarkersBack (int beatIndex)
{
    // A running drag changes the grid in place and would restore dragStartGrid on a cancel, wiping
    // out any edit made meanwhile. The other edits and undo wait for the same reason.
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || warpView.dragMarker >= 0)
        return;

    const Grid before = currentAnalysis->grid;
    // Only the upper end is checked, since a negative index stands for every marker.
    if (beatIndex >= before.numBeats())
        return;
    Grid after = before;
    after.resetMarker (beatIndex);
    if (sameBeats (after, before))
        return;

    // Putting one marker back can shift neighbours too, and the status text must say so. For -1
    // the flag means nothing, as that case returns before it is read.
    bool othersChanged = false;
    for (int k = 0; k < before.numBeats() && k < after.numBeats(); ++k)
        if (k != beatIndex && ! (before.beats[(size_t) k] == after.beats[(size_t) k]))
            othersChanged = true;

    recordEdit (before, after);

    if (beatIndex < 0)
    {
        setStatus (translate ("Every marker is back where Tiklo put it. %1 undoes it.", undoKeyName (false)), statusColours::success);
        return;
    }

    const auto bb = shownBarAndBeat (after, beatIndex);
    const juce::String bar (bb.bar), beat (bb.beat);
    if (othersChanged)
        setStatus (translate ("Bar %1, beat %2: back where Tiklo put it, with the moved markers that were in its way.", bar, beat),
                   statusColours::success);
    else
        setStatus (translate ("Bar %1, beat %2: back where Tiklo put it.", bar, beat), statusColours::success);
}

void MainComponent::takeOutOnes (int beatIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || warpView.dragMarker >= 0)
        return;

    const Grid before = currentAnalysis->grid;
    Grid after = before;
    // False means no set 1 was taken out, so there is neither an undo step nor a message.
    if (! after.removeSetOne (beatIndex))
        return;

    recordEdit (before, after);

    // An index past the end is worded like -1, which also keeps the lookup of the beat time below
    // in range.
    if (beatIndex < 0 || beatIndex >= after.numBeats())
        setStatus (translate ("Every 1 you set is out: the bars count from the first 1 again. %1 undoes it.", undoKeyName (false)),
                   statusColours::success);
    else
        setStatus (translate ("The 1 at %1 is out: the bars count on as before. %2 undoes it.",
                              timeText (after.beats[(size_t) beatIndex]), undoKeyName (false)),
                   statusColours::success);
}

void MainComponent::setOneHere (int beatIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || warpView.dragMarker >= 0)
        return;

    const Grid before = currentAnalysis->grid;
    Grid after = before;
    // 0 means nothing changed, 1 that the first 1 itself moved here; any other answer is a 1 set
    // further on, which can leave a bar of odd length.
    const auto result = after.setOne (beatIndex);
    if (result == 0)
        return;

    recordEdit (before, after);
    const auto key = undoKeyName (false);

    if (result == 1)
    {
        setStatus (translate ("The first 1 is here now, at %1 s. Press PLAY and listen to the high click. %2 undoes it.",
                              twoDecimals (firstOneTime (after)), key),
                   statusColours::success);
        return;
    }

    const auto odd = after.oddBars();
    // Points into odd, which therefore has to stay alive until the status text is built.
    const OddBar* found = nullptr;
    // The bar that ends right at the new 1 is the one it cut short, so it is looked for first: a
    // bar from beat 8 with 3 beats matches a 1 at beat 11.
    for (const auto& bar : odd)
        if (bar.startBeat + bar.beats == beatIndex)
            found = &bar;
    // Otherwise the odd bar may be the one that begins here.
    if (found == nullptr)
        for (const auto& bar : odd)
            if (bar.startBeat == beatIndex)
                found = &bar;

    const auto at = timeText (after.beats[(size_t) beatIndex]);
    if (found == nullptr)
    {
        setStatus (translate ("The 1 stays here from %1 on, also when you move the 1 with the arrows. %2 undoes it.", at, key),
                   statusColours::success);
        return;
    }

    const juce::String barNumber (shownBarAndBeat (after, found->startBeat).bar);
    if (found->beats == 1)
        setStatus (translate ("The 1 is here from %1 on: bar %2 has 1 beat. Press PLAY to hear it. %3 undoes it.", at, barNumber, key),
                   statusColours::success);
    else
        setStatus (translate ("The 1 is here from %1 on: bar %2 has %3 beats. Press PLAY to hear it. %4 undoes it.", at, barNumber,
                              juce::String (found->beats), key),
                   statusColours::success);
}

void MainComponent::switchMeter()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || warpView.dragMarker >= 0)
        return;

    const Grid before = currentAnalysis->grid;
    // At least two beats are required, which also meets the need of firstOneTime below.
    if (before.type == 2 || before.numBeats() < 2)
        return;
    Grid after = before;
    after.switchMeter (currentAnalysis->downbeatActivation);
    recordEdit (before, after);

    // Read from the grid after the switch, because the first 1 may fall on another beat in the new
    // meter.
    const auto one = twoDecimals (firstOneTime (after));
    const auto key = undoKeyName (false);
    if (after.beatsPerBar == 3)
        setStatus (translate ("Bars of 3 (3/4): the first 1 at %1 s. Press PLAY and listen to the high click. %2 undoes it.", one, key),
                   statusColours::success);
    else
        setStatus (translate ("Bars of 4 (4/4): the first 1 at %1 s. Press PLAY and listen to the high click. %2 undoes it.", one, key),
                   statusColours::success);
}

void MainComponent::moveTheOne (int delta)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || warpView.dragMarker >= 0)
        return;

    const Grid before = currentAnalysis->grid;
    if (before.type == 2 || before.numBeats() < 2)
        return;
    Grid after = before;
    after.moveTheOne (delta);

    // Shown first without keeping the view, so the music stays where it is on screen; the
    // recorded step then points the view at the track's own grid again.
    player.setGrid (after);
    // The view now refers to a local grid, so one of the two calls below must reach applyGrid
    // before this method returns.
    warpView.setAnalysis (&after, currentSummary.get(), trackLengthSeconds(), false);
    recordEdit (before, after);
    // recordEdit does nothing for an equal state, so the view is pointed back at the track's grid
    // here.
    if (sameEditState (before, after))
        applyGrid (before);

    if (after.countSetOnes() == 0)
    {
        const auto one = twoDecimals (firstOneTime (after));
        setStatus (delta < 0 ? translate ("The 1 moved a beat earlier: the first 1 at %1 s. Press PLAY and listen to the high click.", one)
                             : translate ("The 1 moved a beat later: the first 1 at %1 s. Press PLAY and listen to the high click.", one),
                   statusColours::success);
        return;
    }

    // The return above has dealt with grids without a set 1, so front() has an entry to read.
    const auto firstSet = timeText (after.beats[(size_t) after.setOnes.front()]);
    setStatus (delta < 0 ? translate ("The 1 moved a beat earlier up to %1; from there your own 1 counts. Press PLAY to hear it.", firstSet)
                         : translate ("The 1 moved a beat later up to %1; from there your own 1 counts. Press PLAY to hear it.", firstSet),
               statusColours::success);
}

void MainComponent::undoOrRedo (bool redo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || warpView.dragMarker >= 0)
        return;

    if (redo)
    {
        // A redo performs the stored action again, so the later grid is installed through
        // applyGrid before the message appears.
        if (undoManager.canRedo() && undoManager.redo())
            setStatus (translate ("Redone. %1 undoes it again.", undoKeyName (false)), statusColours::success);
        else
            setStatus (translate ("Nothing to redo."), statusColours::info);
        return;
    }

    // Installs the complete grid from before the edit. The message names the redo key, as the redo
    // message names the undo key.
    if (undoManager.canUndo() && undoManager.undo())
        setStatus (translate ("Undone. %1 brings it back.", undoKeyName (true)), statusColours::success);
    else
        setStatus (translate ("Nothing to undo."), statusColours::info);
}

} // namespace tk
