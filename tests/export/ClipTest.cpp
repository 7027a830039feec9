/*
 * Checks the path from an analysed beat grid to a clip: chooseWarpMarkers picks beat indices,
 * buildClip turns them into pairs of file seconds and clip beats, and ClipSpec works out bars and
 * beats from those pairs. For a song, clip beat 0 is its first 1, so music before it has negative
 * beats. Odd bars, whose length differs from the meter, come from the grid, are stored in the clip
 * and then change its bar arithmetic. The last tests ask an Analysis what a Live Set needs to
 * know, such as whether it is a waltz. Tests share no state.
 */
#include "export/ClipSpec.h"
#include "export/LiveSet.h"

#include "support/LiveSetFixtures.h"

using namespace tk;
using namespace tk::testing;

namespace
{
    std::vector<int32_t> indices (std::initializer_list<int32_t> list) { return list; }
}

//==============================================================================
TEST (MarkerSpacing, SettingsTextsRoundTripAndUnknownTextsMeanEveryBeat)
{
    // Matching is case-sensitive: "Bar" is unknown and falls back to every beat. Such a row comes
    // back as "beat", which is why text and back are separate columns.
    struct Row { const char* text; MarkerSpacing spacing; const char* back; };
    const Row rows[] = {
        { "beat", MarkerSpacing::everyBeat, "beat" },
        { "bar", MarkerSpacing::everyBar, "bar" },
        { "8bars", MarkerSpacing::every8Bars, "8bars" },
        { "Bar", MarkerSpacing::everyBeat, "beat" },
        { "", MarkerSpacing::everyBeat, "beat" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (markerSpacingFromText (r.text), r.spacing);
        EXPECT_EQ (markerSpacingToText (r.spacing), r.back);
    }
    EXPECT_EQ (markerSpacingToText ((MarkerSpacing) 7), "beat");
}

//==============================================================================
TEST (WarpMarkers, ChosenForEachSpacing)
{
    auto movedAndSet = regularGrid (16, 0.5, 0.5);
    // The copy has to be taken before beat 6 moves: the 0.05 s between beats and analysedBeats is
    // what shows beat 6 as moved and earns it a marker.
    movedAndSet.analysedBeats = movedAndSet.beats;
    movedAndSet.beats[6] += 0.05;
    movedAndSet.setOnes = { 10 };

    auto vocal = regularGrid (5, 0.0, 0.5);
    vocal.beats = { 0.0, 0.5, 1.0, 1.6, 2.2 };
    vocal.type = 1;

    auto machine = regularGrid (12, 0.0, 0.5);
    for (size_t i = 7; i < machine.beats.size(); ++i)
        machine.beats[i] = machine.beats[6] + (double) (i - 6) * 0.4;    // faster from beat 6
    machine.machineTimed = true;
    auto sameWithoutFlag = machine;
    sameWithoutFlag.machineTimed = false;

    // In each row the grid's first and last beat are expected, even where they lie outside the
    // file. In the 6.2 s row the bar lines are 1, 5, 9 and 13; beat 12 at 6.0 s joins them as the
    // last one inside, since beat 13 falls at 6.5 s. In the row that starts at -1.0 s, beat 2 at
    // 0.0 s joins as the first one inside.
    struct Row { Grid grid; MarkerSpacing spacing; double length; std::vector<int32_t> expected; const char* what; };
    const Row rows[] = {
        { regularGrid (16, 0.5, 0.5, 4, 1), MarkerSpacing::everyBar, 10.0, indices ({ 0, 1, 5, 9, 13, 15 }), "bar lines from the first 1" },
        { regularGrid (16, 0.5, 0.5, 4, 1), MarkerSpacing::every8Bars, 10.0, indices ({ 0, 1, 15 }), "the next 8-bar line is past the end" },
        { regularGrid (16, -1.0, 0.5), MarkerSpacing::everyBar, 10.0, indices ({ 0, 2, 4, 8, 12, 15 }), "the first beat inside the file" },
        { regularGrid (16, 0.0, 0.5, 4, 1), MarkerSpacing::everyBar, 6.2, indices ({ 0, 1, 5, 9, 12, 13, 15 }), "the last beat inside the file" },
        { regularGrid (2, 0.0, 0.5), MarkerSpacing::every8Bars, 10.0, indices ({ 0, 1 }), "two beats" },
        { regularGrid (5, 0.0, 0.5), MarkerSpacing::everyBeat, 10.0, indices ({ 0, 1, 2, 3, 4 }), "every beat" },
        { vocal, MarkerSpacing::everyBar, 10.0, indices ({ 0, 2, 4 }), "a vocal's tempo change" },
        { machine, MarkerSpacing::every8Bars, 10.0, indices ({ 0, 6, 11 }), "a machine-timed tempo change" },
        { sameWithoutFlag, MarkerSpacing::every8Bars, 10.0, indices ({ 0, 11 }), "a full track's tempo change alone" },
        { movedAndSet, MarkerSpacing::every8Bars, 10.0, indices ({ 0, 6, 10, 15 }), "moved beats and set 1s" },
        { regularGrid (9, 0.0, 0.5, 3, 2), MarkerSpacing::everyBar, 10.0, indices ({ 0, 2, 5, 8 }), "a waltz, bar lines before the 1 too" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (chooseWarpMarkers (r.grid, r.spacing, r.length), r.expected);
    }
}

// A beat's deviation is its distance in seconds from the straight line between the markers around
// it. The expected values fit the zero-based rank floor (0.95 n) among n sorted deviations: with 6
// beats between markers that is rank 5, the largest.
TEST (WarpMarkers, DeviationIsTheNinetyFifthPercentileOfBeatsInsideTheFile)
{
    auto straight = regularGrid (9, 0.0, 0.5);
    EXPECT_EQ (markerDeviation (straight, { 0, 4, 8 }, 10.0), 0.0);
    EXPECT_EQ (markerDeviation (straight, { 0, 8 }, 10.0), 0.0);
    EXPECT_EQ (markerDeviation (straight, {}, 10.0), 0.0);

    auto oneOff = straight;
    oneOff.beats[2] += 0.02;
    EXPECT_NEAR (markerDeviation (oneOff, { 0, 4, 8 }, 10.0), 0.02, 1.0e-12);
    EXPECT_EQ (markerDeviation (oneOff, { 0, 4, 8 }, 0.9), 0.0) << "a beat past the file's end is skipped";

    // For 10 beats the rank is 9, the largest value, 10 ms. For 100 it is 95, which holds 96 ms,
    // so the worst four are left out.
    struct Row { int inner; double expected; };
    for (const auto& r : { Row { 10, 0.010 }, Row { 100, 0.096 } })
    {
        SCOPED_TRACE (r.inner);
        auto grid = regularGrid (r.inner + 2, 0.0, 0.5);
        // 37 shares no factor with 10 or 100, so j * 37 runs through each remainder once and the
        // deviations are 1 ms up to r.inner ms. The two marker beats stay put.
        for (int j = 1; j <= r.inner; ++j)
            grid.beats[(size_t) j] += (double) ((j * 37) % r.inner + 1) * 0.001;   // every deviation once, shuffled
        EXPECT_NEAR (markerDeviation (grid, { 0, r.inner + 1 }, 1000.0), r.expected, 1.0e-9);
    }
}

//==============================================================================
TEST (BuildClip, AFullTrackGetsItsMarkersMeterAndOddBars)
{
    Analysis analysis;
    analysis.path = "/music/My.Song.mp3";
    analysis.sampleRate = 48000.0;
    analysis.lengthInSamples = 48000 * 10;
    analysis.grid = regularGrid (16, 0.5, 0.5, 4, 1);
    analysis.grid.setOnes = { 7 };      // a run of 6 beats from the first 1: one bar, then a bar of 2

    const auto clip = buildClip (analysis, "/sets/Song Audio/My.Song.wav", 4, MarkerSpacing::everyBar, 124.0);
    EXPECT_EQ (clip.path, "/sets/Song Audio/My.Song.wav");
    EXPECT_EQ (clip.name, "My.Song");
    EXPECT_EQ (clip.colour, 26);
    EXPECT_EQ (clip.warpMode, 4);
    EXPECT_EQ (clip.sampleRate, 48000.0);
    EXPECT_EQ (clip.lengthInSamples, 480000);
    EXPECT_TRUE (clip.warped);
    EXPECT_FALSE (clip.startOnTheOne);
    EXPECT_EQ (clip.beatsPerBar, 4);

    const auto markers = chooseWarpMarkers (analysis.grid, MarkerSpacing::everyBar, 10.0);
    ASSERT_EQ (clip.markerTimes.size(), markers.size());
    for (size_t k = 0; k < markers.size(); ++k)
    {
        EXPECT_EQ (clip.markerTimes[k], analysis.grid.beats[(size_t) markers[k]]);
        // Marker numbers count from the grid's first beat, clip beats from the first 1 at index 1,
        // hence the subtraction.
        EXPECT_EQ (clip.markerBeats[k], markers[k] - 1.0);
    }
    EXPECT_EQ (clip.oddBars, (std::vector<ClipOddBar> { { 4.0, 2 } }));
    EXPECT_DOUBLE_EQ (clip.beatAtTime (0.0), -2.0);
}

TEST (BuildClip, TheMeterIsThreeOnlyForAWaltz)
{
    for (const auto& [gridMeter, clipMeter] : { std::pair { 3, 3 }, std::pair { 4, 4 }, std::pair { 0, 4 }, std::pair { 5, 4 } })
    {
        SCOPED_TRACE (gridMeter);
        Analysis analysis;
        analysis.path = "/music/a.wav";
        analysis.sampleRate = 44100.0;
        analysis.lengthInSamples = 44100 * 4;
        analysis.grid = regularGrid (8, 0.0, 0.5, gridMeter);
        EXPECT_EQ (buildClip (analysis, analysis.path, 4, MarkerSpacing::everyBeat, 124.0).beatsPerBar, clipMeter);
    }
}

// A speech ignores its beat grid: the meter of 3, the set 1 and the marker spacing leave no trace.
// It gets two markers, at the file's start and end, on a straight line at the tempo passed as the
// last argument, with beat 0 at firstSound.
TEST (BuildClip, ASpeechIsAnUnwarpedClipPlacedByItsFirstWord)
{
    Analysis analysis;
    analysis.path = "/talks/Talk.flac";
    analysis.sampleRate = 44100.0;
    analysis.lengthInSamples = 441000;
    analysis.grid = regularGrid (8, 0.0, 0.5, 3);
    analysis.grid.type = 2;
    analysis.grid.firstSound = 2.0;
    analysis.grid.setOnes = { 4 };

    const auto clip = buildClip (analysis, analysis.path, 4, MarkerSpacing::everyBeat, 124.0);
    EXPECT_FALSE (clip.warped);
    EXPECT_EQ (clip.beatsPerBar, 4);
    EXPECT_TRUE (clip.oddBars.empty());
    ASSERT_EQ (clip.markerTimes, (std::vector<double> { 0.0, 10.0 }));
    ASSERT_EQ (clip.markerBeats.size(), 2u);
    // 124 BPM is 2.0667 beats per second. The file starts 2 s before the first sound, -2 * 2.0667
    // = -4.1333, and ends 8 s after it, 8 * 2.0667 = 16.5333.
    EXPECT_NEAR (clip.markerBeats[0], -4.1333333, 1.0e-6);
    EXPECT_NEAR (clip.markerBeats[1], 16.5333333, 1.0e-6);
    EXPECT_NEAR (clip.beatAtTime (2.0), 0.0, 1.0e-12);
}

//==============================================================================
TEST (ClipSpecBeats, BeatAtTimeFollowsTheMarkersAndExtendsTheEndStretches)
{
    ClipSpec clip;
    // The first stretch runs at 2 beats per second, the second at 4. Outside the markers the
    // nearest stretch goes on: 0.0 s gives 0 - 1.0 * 2 = -2, and 3.0 s gives 4 + 0.5 * 4 = 6.
    clip.markerTimes = { 1.0, 2.0, 2.5 };
    clip.markerBeats = { 0.0, 2.0, 4.0 };

    struct Row { double t, beat; };
    for (const auto& r : { Row { 0.0, -2.0 }, Row { 1.0, 0.0 }, Row { 1.5, 1.0 }, Row { 2.0, 2.0 }, Row { 2.25, 3.0 }, Row { 3.0, 6.0 } })
    {
        SCOPED_TRACE (r.t);
        EXPECT_DOUBLE_EQ (clip.beatAtTime (r.t), r.beat);
    }

    ClipSpec oneMarker;
    oneMarker.markerTimes = { 1.0 };
    oneMarker.markerBeats = { 3.0 };
    EXPECT_EQ (oneMarker.beatAtTime (5.0), 3.0);
    EXPECT_EQ (ClipSpec().beatAtTime (5.0), 0.0);

    ClipSpec stacked;                               // two markers at one time must not divide by zero
    stacked.markerTimes = { 1.0, 1.0 };
    stacked.markerBeats = { 0.0, 1.0 };
    EXPECT_TRUE (std::isfinite (stacked.beatAtTime (0.0)));
    EXPECT_TRUE (std::isfinite (stacked.beatAtTime (3.0)));
    EXPECT_EQ (stacked.leadInBars (4), 0);
}

// The intro is the stretch before clip beat 0, rounded up to whole bars. A beat lasts 0.5 s here,
// so 0.015 s is 0.03 beat. On a warped clip with startOnTheOne set, so small a slip counts as no
// intro; otherwise it takes a full bar. The limit lies between 0.03 and 0.1 beat.
TEST (ClipSpecBeats, LeadInBarsCountTheIntroInWholeBars)
{
    struct Row { double firstOneSeconds; bool onTheOne; bool warped; int m; int bars; const char* what; };
    const Row rows[] = {
        { 3.0, false, true, 4, 2, "six beats in bars of 4" },
        { 3.0, false, true, 3, 2, "six beats in bars of 3" },
        { 2.0, false, true, 4, 1, "exactly one bar" },
        { 0.0, false, true, 4, 0, "no intro" },
        { 0.015, true, true, 4, 0, "0.03 beat on the 1" },
        { 0.015, false, true, 4, 1, "0.03 beat shown" },
        { 0.015, true, false, 4, 1, "unwarped never hides its start" },
        { 0.05, true, true, 4, 1, "0.1 beat is more than a slip" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        ClipSpec clip;
        clip.markerTimes = { r.firstOneSeconds, r.firstOneSeconds + 0.5 };
        clip.markerBeats = { 0.0, 1.0 };
        clip.startOnTheOne = r.onTheOne;
        clip.warped = r.warped;
        EXPECT_EQ (clip.leadInBars (r.m), r.bars);
    }
}

// Bar lines fall at 0, 4, 8, 10, 14, 19 and 23: after an odd bar the meter starts again from its
// end. A position on a bar line stays and others go up to the next, so 9.0 gives 10 and 15.0 gives
// 19.
TEST (ClipSpecBeats, BarRoundingAndTheEightBarLoopCountOddBars)
{
    ClipSpec clip;
    clip.oddBars = { { 8.0, 2 }, { 14.0, 5 } };

    EXPECT_TRUE (clip.oddBarsGetOwnMeter (4));
    EXPECT_FALSE (clip.oddBarsGetOwnMeter (3)) << "a clip in 4 keeps no odd bars in a 3/4 set";

    struct Row { double x; double end; };
    for (const auto& r : { Row { 0.0, 0.0 }, Row { 3.0, 4.0 }, Row { 8.0, 8.0 }, Row { 9.0, 10.0 }, Row { 10.0, 10.0 },
                           Row { 12.5, 14.0 }, Row { 15.0, 19.0 }, Row { 20.0, 23.0 } })
    {
        SCOPED_TRACE (r.x);
        EXPECT_DOUBLE_EQ (clip.roundUpToBar (r.x, 4), r.end);
    }
    // Two bars, the bar of 2, one bar, the bar of 5, then three bars of 4.
    EXPECT_DOUBLE_EQ (clip.eightBarBeats (4), 31.0);
    EXPECT_DOUBLE_EQ (clip.eightBarBeats (3), 24.0);
    EXPECT_DOUBLE_EQ (clip.roundUpToBar (5.0, 3), 6.0);

    ClipSpec late;
    late.oddBars = { { 40.0, 2 } };
    EXPECT_DOUBLE_EQ (late.eightBarBeats (4), 32.0) << "an odd bar after eight bars changes nothing";

    // Each change alone has to bring back plain bars of 4: eight of them are 32 beats, and 9.0
    // goes up to 12 instead of 10.
    for (auto change : { 0, 1, 2 })
    {
        auto other = clip;
        if (change == 0) other.warped = false;
        if (change == 1) other.loopBeats = 8.0;
        if (change == 2) other.oddBars.clear();
        EXPECT_FALSE (other.oddBarsGetOwnMeter (4));
        EXPECT_DOUBLE_EQ (other.eightBarBeats (4), 32.0);
        EXPECT_DOUBLE_EQ (other.roundUpToBar (9.0, 4), 12.0);
    }
}

//==============================================================================
TEST (LiveSetQuestions, WaltzOddBarsAndTempo)
{
    Analysis waltz;
    waltz.grid = regularGrid (20, 0.0, 0.5, 3);
    // Beats 0 to 4 make one bar of 4, and the 7 beats from 4 to 11 a bar of 3 and one of 4. A
    // single beat left over lengthens a bar, while the 2 left over in the full-track test form
    // their own.
    waltz.grid.setOnes = { 4, 11 };      // each set 1 leaves one beat over: two bars of 4
    ASSERT_EQ (waltz.grid.oddBars().size(), 2u);

    EXPECT_TRUE (waltz.isWaltz());
    EXPECT_EQ (waltz.countOddBarsInSet (3), 2);
    // 0 gives the same count as the song's own meter. In a set of another meter the count is 0,
    // since the clip keeps no odd bars there.
    EXPECT_EQ (waltz.countOddBarsInSet (0), 2);
    EXPECT_EQ (waltz.countOddBarsInSet (4), 0);
    EXPECT_DOUBLE_EQ (waltz.tempoForLiveSet(), 120.0);

    auto four = waltz;
    four.grid.beatsPerBar = 4;
    EXPECT_FALSE (four.isWaltz());
    EXPECT_EQ (four.countOddBarsInSet (4), (int) four.grid.oddBars().size());
    EXPECT_EQ (four.countOddBarsInSet (3), 0);

    auto speech = waltz;
    speech.grid.type = 2;
    EXPECT_FALSE (speech.isWaltz());
    EXPECT_EQ (speech.countOddBarsInSet (3), 0);
    EXPECT_DOUBLE_EQ (speech.tempoForLiveSet(), 124.0);

    auto failed = waltz;
    failed.error = "Can't read it";
    EXPECT_FALSE (failed.isWaltz());
    EXPECT_EQ (failed.countOddBarsInSet (0), 0);

    auto oneBeat = waltz;
    oneBeat.grid.beats.resize (1);
    EXPECT_FALSE (oneBeat.isWaltz());
}

TEST (LiveSetQuestions, TheWaltzQuestionOffersFourFourFirst)
{
    const auto question = saveMeterQuestion();
    EXPECT_EQ (question.title, "SAVE LIVE SET");
    EXPECT_EQ (question.message, "This song counts in 3 (a waltz). Save the Live Set in 4/4 or in 3/4?\n\n"
                                 "4/4: the song plays in time in a 4/4 set, its first 1 on a bar line. 3/4: the whole set counts in 3.");
    EXPECT_EQ (question.firstChoice, "4/4");
    EXPECT_EQ (question.secondChoice, "3/4");
    EXPECT_EQ (question.cancel, "CANCEL");
}
