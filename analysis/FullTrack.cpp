/*
 * Turns beat and downbeat logits plus the samples into one finished Grid. Peaks become beats, the
 * beats are repaired, and a fit to the attacks then picks one of two paths: a machine-timed grid
 * takes the beats of the fitted line, any other is followed beat by beat. The final meter, 1 and
 * tempo are read once the beats have settled, because they are kept as beat indices; the later
 * rules that drop or add beats at the front must shift those indices as well. Spots come last, and
 * notes gather in the grid on the way.
 */
#include "analysis/FullTrack.h"

#include "analysis/Attacks.h"
#include "analysis/Meter.h"
#include "analysis/MissedBeats.h"
#include "analysis/Numeric.h"
#include "analysis/Repairs.h"
#include "analysis/SoundStart.h"
#include "analysis/Spots.h"
#include "analysis/Tempo.h"

#include <algorithm>
#include <cmath>

namespace tk
{
namespace
{
    /** A bar vote from this share up: the model is sure of its 1, and no later rule moves it. */
    constexpr double sureVote = 0.8;

    // Exact, with no tolerance: a single beat moved by the smallest amount counts as a change.
    bool differs (const std::vector<double>& a, const std::vector<double>& b)
    {
        return a.size() != b.size() || ! std::equal (a.begin(), a.end(), b.begin());
    }

    // The arrangement check of the 1 on a machine-timed grid: true when it is sure. It moves only
    // a 1 the model is unsure of: the changes of a song may as well fall half a bar before its 1s
    // (a melody that starts with a pickup), and on our benchmark songs a sure model was right
    // each time the two disagreed.
    bool checkOneByArrangement (Grid& grid, const std::vector<float>& samples, double sampleRate)
    {
        // The rule moves the 1 by two beats, which is half a bar only in a bar of four.
        if (grid.beatsPerBar != 4)
            return false;

        // The counts are kept by beat index modulo 4 and read relative to the present 1: j on it,
        // l one beat later, h half a bar later, k three beats later. With firstOne 3, h is
        // counts[1].
        const auto counts = voteArrangementChanges (grid.beats, samples, sampleRate);
        const int f = grid.firstOne;
        const int j = counts[(size_t) wrapIndex (f, 4)];
        const int l = counts[(size_t) wrapIndex (f + 1, 4)];
        const int h = counts[(size_t) wrapIndex (f + 2, 4)];
        const int k = counts[(size_t) wrapIndex (f + 3, 4)];
        int total = counts[0] + counts[1] + counts[2] + counts[3];
        if (total < 2)
            total = 1;

        const int moved = wrapIndex (f + 2, 4);
        // The half-bar place needs at least 6 changes and a clear lead: with 2 changes on the
        // present 1, 6 are enough, with 3 it takes 8. The new index must also exist in a very
        // short grid.
        if (h >= 6 && h >= 2 * j + 2 && h > l && h > k && moved < grid.numBeats() && grid.oneVote < sureVote)
        {
            grid.firstOne = moved;
            grid.oneVote = (double) h / total;
            grid.notes.push_back (formatNote ("the 1 moved half a bar: %d of the %d biggest arrangement changes fall there, %d on the model's 1",
                                              h, total, j));
            return true;
        }
        // The same lead over the strongest rival confirms the present 1. This can only raise the
        // vote, so a model that was surer keeps its own figure.
        if (j >= 6 && j >= 2 * std::max ({ l, h, k }) + 2)
        {
            grid.oneVote = std::max ((double) j / total, grid.oneVote);
            return true;
        }
        return false;
    }
} // namespace

Grid analyseFullTrack (const std::vector<float>& samples, double sampleRate,
                       const std::vector<float>& beatActivation,
                       const std::vector<float>& downbeatActivation, FullTrackSteps steps)
{
    Grid grid;
    grid.type = 0;
    auto& notes = grid.notes;

    // One spectrum serves every attack search of the chain.
    AttackSpectrum spectrum (samples, sampleRate);

    const auto peaks = pickPeaks (beatActivation);
    auto beats = fillMissedBeats (peaks, beatActivation, notes, 0.2);
    std::vector<std::string> recountNotes;
    std::vector<double> recounted;
    if (steps.repairs)
    {
        beats = regridBarRepeats (beats, samples, sampleRate, notes);

        const int firstMeter = detectMeter (beats, downbeatActivation);
        std::vector<TimeStretch> spread;
        beats = spreadEvenly (beats, beatActivation, downbeatActivation, notes, firstMeter, &spread);

        // Spreading returned a new list of beats, so the meter is read again from that list.
        const int secondMeter = detectMeter (beats, downbeatActivation);
        // Kept apart from beats for now: whether the recount is used depends on the trial fit
        // below, which has to see the beats without it.
        recounted = recountStretches (beats, beatActivation, downbeatActivation, secondMeter, &spread, recountNotes);
    }
    if (! recountNotes.empty())
    {
        // The trial fit's notes are thrown away, since the real fit below writes its own.
        std::vector<std::string> ignored;
        const auto check = fitToAttacks (beats, spectrum, ignored);
        const bool onClock = check.pieces > 0 || check.carried;
        for (auto& n : recountNotes)
            notes.push_back (onClock ? n + " (not used: the track is on a clock, its attacks decide)" : n);
        // Only a track that is not on a clock takes the recounted beats. On a clock they are
        // dropped, and each recount note says so.
        if (! onClock)
            beats = std::move (recounted);
    }

    auto fit = fitToAttacks (beats, spectrum, notes);
    beats = fit.beats;
    grid.straightStretches = fit.pieces;
    grid.machineTimed = fit.pieces > 0;

    int pastedBeats = 0;
    if (grid.machineTimed)
    {
        // From here the beats are the fitted line's own, so in the one-line case the first
        // interval stands for the whole track: 0.5 s gives 120 BPM.
        beats = fit.lineBeats;
        if (fit.oneLine && beats.size() >= 2)
            notes.push_back (formatNote ("machine-timed: one straight line through the attacks (%.3f BPM)", 60.0 / (beats[1] - beats[0])));
        else
            notes.push_back (formatNote ("machine-timed: %d straight stretches through the attacks", grid.straightStretches));

        if (steps.repairs)
        {
            const auto pasted = findPastedStart (beats, spectrum, notes);
            grid.straightStretches += pasted.pieces;
            pastedBeats = pasted.beats;
        }
    }
    else
    {
        if (steps.repairs)
        {
            // The copy lets the intro and outro step know whether following the clock changed
            // anything.
            const auto before = beats;
            beats = followDriftingClock (beats, spectrum, notes);
            beats = straightenIntroOutro (beats, beatActivation, notes, differs (before, beats));
        }
        if (! fit.note.empty())
            notes.push_back ("a marker per beat (" + fit.note + ")");
    }

    if (beats.size() < 8)
    {
        // The early return leaves an empty, unsteady grid that still carries its notes. The code
        // below relies on having at least 8 beats, for instance when it reads the first interval.
        notes.push_back ("too few beats found");
        grid.steady = false;
        grid.beats.clear();
        return grid;
    }

    grid.beats = std::move (beats);
    // Unlike the two meter checks above, this one is given the notes, so the choice is reported
    // once and for the final beats.
    grid.beatsPerBar = detectMeter (grid.beats, downbeatActivation, &notes);
    grid.chooseOne (downbeatActivation);
    // The tempo is measured from the beat after a pasted start; the clamp keeps that index within
    // the grid.
    grid.tempoFromBeat = std::clamp (pastedBeats, 0, grid.numBeats());
    grid.tempo = bpmFromBeat (grid.beats, grid.tempoFromBeat);
    notes.push_back (formatNote ("bar vote %.0f%% for the chosen 1", grid.oneVote * 100.0));

    // The found flags go by beat index, so they are used only while there is exactly one for each
    // beat.
    if (grid.machineTimed && steps.repairs && fit.found.size() == grid.beats.size() && grid.numBeats() >= 2)
    {
        // Beats the model laid into the quiet before the music: whole bars of them go, so that the
        // first 1 is on the music. Phrase starts and the first sound come from the sound-start
        // detector, which measures against the loud part of the file and so hears noise as quiet.
        double firstSound = 0.0;
        (void) findSoundStarts (samples, sampleRate, grid.beats[1] - grid.beats[0], 1.0, &firstSound);
        if (const int dropped = dropQuietLeadIn (grid.beats, fit.found, firstSound, grid.firstOne, grid.meter()); dropped > 0)
        {
            // otherFirstOne belongs to the meter not in use, so it wraps by 3 in a grid of four
            // and by 4 in a grid of three.
            grid.otherFirstOne = wrapIndex (grid.otherFirstOne - dropped, grid.meter() == 4 ? 3 : 4);
            grid.tempoFromBeat = std::max (0, grid.tempoFromBeat - dropped);
            notes.push_back (formatNote ("dropped %d beat(s) laid in the quiet before the music (it starts at %.2f s)", dropped,
                                         firstSound));
        }
    }

    if (grid.machineTimed && steps.repairs)
    {
        // Runs before the file-start rule, which leaves the 1 alone when the arrangement has
        // settled it.
        const bool sure = checkOneByArrangement (grid, samples, sampleRate);

        // A first beat within 50 ms of zero means the file was cut on a beat, which speaks for a 1
        // there. It lifts an agreeing vote to at least 0.75 and overrules a differing 1 only below
        // sureVote.
        if (std::abs (grid.beats.front()) <= 0.05)
        {
            if (grid.firstOne == 0)
            {
                grid.oneVote = std::max (0.75, grid.oneVote);
            }
            else if (! sure && grid.oneVote < sureVote)
            {
                // Written before the 1 is changed, because the note quotes the old beat and its
                // vote.
                notes.push_back (formatNote ("the 1 on the first beat (the file starts on it; the model %.0f%% for beat %d)",
                                             grid.oneVote * 100.0, grid.firstOne + 1));
                grid.firstOne = 0;
                grid.oneVote = 0.75;
            }
        }

        const auto musicStart = findMusicStart (samples, sampleRate);
        const int f = grid.firstOne;
        const int m = grid.meter();
        // Without a known music start nothing is carried back.
        const int w = musicStart ? carryBackToMusic (grid.beats, *musicStart, f, m) : 0;
        if (w > 0)
        {
            // Beats added at the front push every index up by w. With w = 3, a 1 on index 1 and a
            // bar of four, the 1 moves to index 4 and wraps to 0, which is the bar earlier that
            // the note mentions.
            grid.firstOne = wrapIndex (w + f, m);
            grid.otherFirstOne = wrapIndex (w + grid.otherFirstOne, m == 4 ? 3 : 4);
            grid.tempoFromBeat += w;
            notes.push_back (formatNote ("carried back %d beat(s) to where the music starts (%.3f s)%s", w, *musicStart,
                                         w + f >= m ? "; the first 1 a bar earlier, on the music's first beat" : ""));
        }
    }

    // Done last, because dropping and carrying back change which beats there are.
    grid.spots = grid.machineTimed ? findSpotsMachineTimed (grid.beats, grid.meter())
                                   : findSpots (grid.beats, beatActivation, grid.meter());
    grid.noteSpots();
    return grid;
}

} // namespace tk
