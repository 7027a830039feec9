// The main window's decisions without a window: texts, routing of files, stored levels, start size.

#include "app/MainRules.h"
#include "core/Translation.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace tk;
using tk::testing::ScratchFolder;

namespace
{
// Builds a 30 s track with beats at 0.25, 0.75, 1.25 s and so on. The first 1 is beat index 2, so
// it lies at 0.25 + 2 * 0.5 = 1.25 s, the time the expected texts name.
Analysis warpedTrack (int type, bool loose, int spots)
{
    Analysis a;
    a.sampleRate = 44100.0;
    a.lengthInSamples = 30 * 44100;
    a.grid.type = type;
    a.grid.beats = tk::testing::steadyBeats (120.0, 0.25, 30.0);
    a.grid.tempo = 120.0;
    a.grid.firstOne = 2;
    a.grid.looseTiming = loose;
    // Spots are 1 s long and follow each other from 4 s on: 4 to 5, 5 to 6 and so on. For the
    // texts only their number matters.
    for (int i = 0; i < spots; ++i)
        a.grid.spots.push_back ({ 4.0 + i, 5.0 + i, 2, false });
    return a;
}
} // namespace

TEST (TimeText, MinutesAndTenthsPaddedToFourCharacters)
{
    struct Row { double seconds; const char* text; };
    // The time is rounded to tenths before it is split into minutes and seconds, so the carry
    // works: 59.97 becomes 600 tenths and reads 1:00.0, not 0:60.0. In the same way 119.95 gives
    // 2:00.0, while 9.94 goes down to 0:09.9. Negative times and NaN read as zero.
    const Row rows[] = {
        { 0.0, "0:00.0" },      { 65.5, "1:05.5" },   { 600.0, "10:00.0" },  { 9.94, "0:09.9" },
        { 59.97, "1:00.0" },    { 119.95, "2:00.0" }, { -3.0, "0:00.0" },    { std::nan (""), "0:00.0" },
        { 3599.9, "59:59.9" },  { 0.05, "0:00.1" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (timeText (r.seconds), juce::String (r.text)) << r.seconds;
}

TEST (SummaryText, EachKindOfResultHasItsTextAndColour)
{
    struct Row { int type; bool loose; int spots; const char* text; juce::Colour colour; };
    // The rows show which finding wins. Speech (type 2) beats everything, even loose timing with 3
    // spots. Loose timing comes next and hides the spots. Spots are named only on a track that is
    // neither, and with none left the text gives the place of the 1. Types 0 and 1 read the same.
    const Row rows[] = {
        { 2, false, 0, "A speech: no steady beat. Warp off, first word on the 1.", statusColours::hint },
        { 2, true, 3, "A speech: no steady beat. Warp off, first word on the 1.", statusColours::hint },
        { 0, true, 2, "Warped at 120.00 BPM, but the timing is loose: some parts drift off the beat. Check them in Live.", statusColours::hint },
        { 0, false, 0, "Warped: 120.00 BPM, the 1 at 1.25 s.", statusColours::success },
        { 1, false, 0, "Warped: 120.00 BPM, the 1 at 1.25 s.", statusColours::success },
        { 0, false, 1, "Warped: 120.00 BPM. Tiklo is less sure of 1 spot: listen there first (CHECK > NEXT).", statusColours::hint },
        { 0, false, 4, "Warped: 120.00 BPM. Tiklo is less sure of 4 spots: listen there first (CHECK > NEXT).", statusColours::hint },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        const auto line = summaryText (warpedTrack (r.type, r.loose, r.spots));
        EXPECT_EQ (line.text, juce::String (r.text));
        EXPECT_EQ (line.colour, r.colour);
    }
}

TEST (SummaryText, TempoAlwaysHasTwoDecimals)
{
    auto a = warpedTrack (0, false, 0);
    // Rounded and not cut: 127.456 reads 127.46. Whole tempos keep their zeros, as 120.00 does in
    // the table above.
    a.grid.tempo = 127.456;
    EXPECT_TRUE (summaryText (a).text.startsWith ("Warped: 127.46 BPM, the 1 at 1.25 s."));

    // Such a tiny negative time is still treated as the start of the file. The text neither shows
    // a minus sign nor moves on to the next 1, a bar later.
    a.grid.beats[(size_t) a.grid.firstOne] = -0.001;   // a 1 a hair before the file starts
    EXPECT_EQ (summaryText (a).text, "Warped: 127.46 BPM, the 1 at 0.00 s.");
}

TEST (FileRouting, DropsAndChoicesGoToTheAnalysisOrTheFolderScan)
{
    ScratchFolder scratch;
    const auto song = scratch.file ("song.wav"), other = scratch.file ("other.mp3");
    ASSERT_TRUE (song.replaceWithText ("x"));
    ASSERT_TRUE (other.replaceWithText ("x"));
    // Only a path; the file is never created. A single path that is not an existing folder is
    // routed to the analysis, which can then report the failure by name.
    const auto missing = scratch.file ("missing.wav");
    const auto folder = scratch.folder;

    struct Row { juce::StringArray paths; FileRoute route; const char* what; };
    // The number of paths decides first: more than one goes to the folder scan whatever they are.
    // A single path goes there only if it is a folder.
    const Row rows[] = {
        { {}, FileRoute::nothing, "nothing dropped" },
        { { song.getFullPathName() }, FileRoute::analyse, "one file" },
        { { missing.getFullPathName() }, FileRoute::analyse, "a missing file counts as a file" },
        { { folder.getFullPathName() }, FileRoute::folderScan, "a folder" },
        { { song.getFullPathName(), other.getFullPathName() }, FileRoute::folderScan, "two files" },
        { { song.getFullPathName(), folder.getFullPathName() }, FileRoute::folderScan, "a file and a folder" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (routeDrop (r.paths), r.route);
    }
}

TEST (FileRouting, TheOpenDialogStartsInTheLastFolderUsedElseInMusic)
{
    ScratchFolder scratch;
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The next line creates this folder, so the test first makes sure that it lies inside the home
    // folder and stops otherwise.
    ASSERT_TRUE (music.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory))) << "a test home";
    ASSERT_TRUE (music.createDirectory());

    struct Row { juce::String last; juce::File start; const char* what; };
    const Row rows[] = {
        { scratch.folder.getFullPathName(), scratch.folder, "the last folder used" },
        { scratch.file ("gone").getFullPathName(), music, "a folder that is gone" },
        { scratch.file ("song.wav").getFullPathName(), music, "not a folder" },
        { "Music/elsewhere", music, "a relative path" },
        { {}, music, "nothing stored yet" },
    };

    // The table above holds only paths; the disk is looked at when chooserStartFolder runs. The
    // file must exist by then, so that its row tests "a file and not a folder" rather than "gone".
    ASSERT_TRUE (scratch.file ("song.wav").replaceWithText ("x"));

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (chooserStartFolder (r.last), r.start);
    }

    // The first file alone decides: its parent is remembered, and the second one from elsewhere
    // has no influence.
    EXPECT_EQ (folderToRemember ({ scratch.file ("song.wav"), juce::File ("/elsewhere/b.wav") }), scratch.folder.getFullPathName());
    // For a chosen folder it is the parent that is remembered, so the next dialog opens where the
    // folder can be seen among its neighbours.
    EXPECT_EQ (folderToRemember ({ scratch.folder }), scratch.folder.getParentDirectory().getFullPathName());
    EXPECT_EQ (folderToRemember ({}), juce::String());
}

TEST (FileRouting, DragsWithoutAReadableFormatOrFolderAreRefused)
{
    ScratchFolder scratch;
    const auto folder = scratch.folder.getFullPathName();
    struct Row { juce::StringArray paths; bool accepted; };
    // Files are judged by extension alone, in upper or lower case, so these paths need not exist.
    // One readable entry is enough to accept the whole drag. A folder has no extension to go by,
    // which is why that row uses one that is really there.
    const Row rows[] = {
        { { "/music/a.wav" }, true },
        { { "/music/A.WAV" }, true },
        { { "/music/a.txt", "/music/b.aiff" }, true },
        { { "/music/a.txt", "/music/b.pdf" }, false },
        { { "/music/no-extension" }, false },
        { { "/music/a.txt", folder }, true },
        { {}, false },
    };
    for (const auto& r : rows)
        EXPECT_EQ (acceptsFileDrag (r.paths), r.accepted) << r.paths.joinIntoString (" | ");
}

TEST (CommandLine, OnlyAnExistingAbsoluteFileIsOpened)
{
    ScratchFolder scratch;
    // The space in the name matters: the unquoted rows must be taken as one path and not split at
    // it.
    const auto spaced = scratch.file ("my song.wav");
    ASSERT_TRUE (spaced.replaceWithText ("x"));
    const auto path = spaced.getFullPathName();

    struct Row { juce::String line; bool opens; };
    // Blanks around the path and one pair of single or double quotes are taken off first. What is
    // left must be an absolute path to an existing file, so the bare name "my song.wav" is refused
    // although the scratch folder has such a file.
    const Row rows[] = {
        { path, true },
        { "\"" + path + "\"", true },
        { "'" + path + "'", true },
        { "  " + path + "  ", true },
        { scratch.folder.getFullPathName(), false },
        { scratch.file ("missing.wav").getFullPathName(), false },
        { "my song.wav", false },
        { "", false },
        { "\"\"", false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.line);
        const auto file = commandLineFile (r.line);
        // ASSERT, because a wrong answer here makes the rest of the row pointless.
        ASSERT_EQ (file.has_value(), r.opens);
        if (file)
        {
            EXPECT_EQ (*file, spaced);
        }
    }
}

TEST (CommandLine, SeveralFilesAreTakenInTheirOrderWithoutWhatOpensNothing)
{
    ScratchFolder scratch;
    const auto spaced = scratch.file ("my song.wav"), plain = scratch.file ("loop.wav"), other = scratch.file ("b.aif");
    for (const auto& f : { spaced, plain, other })
        ASSERT_TRUE (f.replaceWithText ("x"));
    const auto q = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
    const auto missing = scratch.file ("missing.wav").getFullPathName();

    struct Row { juce::String line; juce::StringArray files; };
    // Entries keep the order of the line, which is why loop.wav comes before b.aif in the second
    // row. In the third row the missing file, the folder and the relative name drop out, leaving
    // two of five. A file given twice is kept once. The unquoted path with a space would split
    // into two useless pieces, so the line also has to be tried as a single path.
    const Row rows[] = {
        { q (spaced) + " " + q (plain), { spaced.getFullPathName(), plain.getFullPathName() } },
        { plain.getFullPathName() + "  " + other.getFullPathName(), { plain.getFullPathName(), other.getFullPathName() } },
        { q (other) + " " + missing + " " + q (scratch.folder) + " loop.wav " + q (spaced),
          { other.getFullPathName(), spaced.getFullPathName() } },
        { q (plain) + " " + q (plain), { plain.getFullPathName() } },
        { spaced.getFullPathName(), { spaced.getFullPathName() } },   // one unquoted path with a space
        { q (spaced), { spaced.getFullPathName() } },
        { missing + " " + q (scratch.folder), {} },
        { "", {} },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.line);
        EXPECT_EQ (commandLineFiles (r.line), r.files);
    }
}

TEST (ReadLevel, WholeFiniteNumbersAreClampedAndAnythingElseIsTheDefault)
{
    struct Row { const char* stored; double expected; };
    // The whole text must be a number once the blanks around it are gone, so "0.5x" gives the
    // default 0.7 and not 0.5. Only finite numbers are clamped to 0 to 1: "7" becomes 1.0 and "-2"
    // becomes 0.0, but "inf" gives the default instead of the upper limit.
    const Row rows[] = {
        { "0.5", 0.5 }, { " 0.25 ", 0.25 }, { "0.5x", 0.7 }, { "", 0.7 }, { "loud", 0.7 },
        { "7", 1.0 },   { "-2", 0.0 },      { "nan", 0.7 },  { "inf", 0.7 }, { "1e-1", 0.1 },
    };
    for (const auto& r : rows)
    {
        juce::PropertySet settings;
        settings.setValue ("metronomeLevel", juce::String (r.stored));
        EXPECT_DOUBLE_EQ (readLevel (settings, "metronomeLevel", 0.7), r.expected) << '"' << r.stored << '"';
    }
    // With no such key stored, the default passed in is returned.
    EXPECT_DOUBLE_EQ (readLevel (juce::PropertySet(), "musicLevel", 1.0), 1.0);
}

TEST (WindowStartSize, FollowsTheUserAreaWithinTheLimits)
{
    struct Row { int w, h, width, height; };
    // The size is the user area less 40 in width and 70 in height, kept within 980 to 1180 by 640
    // to 780. For 1366 x 728 that is 1326, cut to 1180, and 658. For 1024 x 600 it is 984 and 530,
    // and the height is raised to 640. An empty area gives the smallest size.
    const Row rows[] = {
        { 1366, 728, 1180, 658 }, { 1024, 600, 984, 640 }, { 2560, 1400, 1180, 780 }, { 0, 0, 980, 640 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (windowStartSize ({ 0, 0, r.w, r.h }), juce::Point<int> (r.width, r.height)) << r.w << " x " << r.h;
}

TEST (HyperspaceBounds, CoversTheDropZoneAndTheOverview)
{
    const juce::Rectangle<int> wave { 22, 80, 1136, 400 }, strip { 22, 488, 908, 42 };
    // The result is the rectangle around both. The strip ends at 488 + 42 = 530, so the height is
    // 530 - 80 = 450. Its right edge, 930, lies inside the wave's 1158, so the width stays 1136.
    EXPECT_EQ (hyperspaceBounds (wave, strip), juce::Rectangle<int> (22, 80, 1136, 450));
    // An empty rectangle is left out, or its corner at 0, 0 would pull the result to the top left
    // of the window.
    EXPECT_EQ (hyperspaceBounds (wave, {}), wave);
    EXPECT_EQ (hyperspaceBounds ({}, strip), strip);
}

TEST (FlightRows, NoTrackSpeechAndFullTrack)
{
    // A null track is allowed and still gives the rows, each with a dash, so the panel keeps its
    // layout.
    for (const auto& row : flightRows (nullptr, MarkerSpacing::everyBeat))
        EXPECT_EQ (row.value, "-");

    const auto speechTrack = warpedTrack (2, false, 0);
    const auto speech = flightRows (&speechTrack, MarkerSpacing::everyBeat);
    EXPECT_EQ (speech[0].value, "SPEECH");
    EXPECT_EQ (speech[1].value, "no steady beat");
    EXPECT_TRUE (speech[2].value.startsWith ("first word at "));
    EXPECT_EQ (speech[3].value, "Warp off");
    // Spots are places where the beat is in doubt, so a speech shows a dash here and not a count.
    EXPECT_EQ (speech[4].value, "-");

    auto track = warpedTrack (0, false, 2);
    const auto rows = flightRows (&track, MarkerSpacing::everyBar);
    EXPECT_EQ (rows[0].value, "FULL TRACK");
    EXPECT_EQ (rows[0].shortValue, "TRACK");
    EXPECT_EQ (rows[1].value, "steady");
    EXPECT_EQ (rows[2].value, "at 1.25 s");
    // Reads the number at the start of the text. With 0.5 s beats, 30 s hold about 15 bars; the
    // check only asks for more than 10, so it doesn't depend on how the ends are counted.
    EXPECT_GT (rows[3].value.getIntValue(), 10);
    EXPECT_EQ (rows[4].value, "2 spots");
    EXPECT_EQ (rows[4].colour, statusColours::pointing);

    // A weak vote for the 1 turns its row to the pointing colour, although the grid itself is
    // unchanged.
    track.grid.oneVote = 0.5;
    EXPECT_EQ (flightRows (&track, MarkerSpacing::everyBar)[2].colour, statusColours::pointing);
}

// A grid reaching back before the file's start can put the beat at the first 1 before 0 s: the
// texts name the first 1 the track plays, a bar later, never a time below zero.
TEST (FirstOneTexts, AOneBeforeTheFileStartsIsShownAtTheFirstOneInside)
{
    auto track = warpedTrack (0, false, 0);
    track.grid.beats = tk::testing::steadyBeats (120.0, -0.89, 30.0);   // -0.89, -0.39, 0.11, 0.61, 1.11 ...
    track.grid.firstOne = 0;
    track.grid.oneVote = 0.5;

    struct Row { int meter; double expected; };
    // The first 1 at -0.89 s moves on by whole bars until it lies in the file. With 4 beats a bar
    // lasts 2 s, which gives 1.11 s; with 3 beats it lasts 1.5 s, which gives 0.61 s.
    for (const auto& r : { Row { 4, 1.11 }, Row { 3, 0.61 } })
    {
        track.grid.beatsPerBar = r.meter;
        EXPECT_NEAR (track.grid.firstOneInFile(), r.expected, 1e-9);
    }
    // The loop above ends with a meter of 3, so 4 has to be set again for the 1.11 s in the texts.
    track.grid.beatsPerBar = 4;
    EXPECT_EQ (summaryText (track).text, "Warped: 120.00 BPM, the 1 at 1.11 s.");
    EXPECT_EQ (flightRows (&track, MarkerSpacing::everyBar)[2].value, "at 1.11 s, not sure");

    // Moving on by bars runs out of beats here, and the answer is 0.0 instead of an index past the
    // end.
    track.grid.beats = { -1.5, -1.0, -0.5 };   // no 1 inside at all
    EXPECT_EQ (track.grid.firstOneInFile(), 0.0);
    track.grid.beats = tk::testing::steadyBeats (120.0, 0.25, 30.0);
    track.grid.firstOne = 2;
    EXPECT_EQ (track.grid.firstOneInFile(), 1.25) << "a 1 inside the file is shown where it is";
}

TEST (FlightRows, DriftSpansTheWindowTemposAndShortGridsReadSteady)
{
    Grid grid;
    grid.tempo = 120.0;
    double t = 0.0;
    // The first 32 beats lie 0.5 s apart and the rest 0.48 s. That is 60 / 0.5 = 120 BPM and 60 /
    // 0.48 = 125 BPM, the two ends of the expected range.
    for (int i = 0; i < 64; ++i, t += i < 32 ? 0.5 : 0.48)
        grid.beats.push_back (t);
    const auto drift = driftRange (grid);
    ASSERT_TRUE (drift.has_value());
    EXPECT_NEAR (drift->getStart(), 120.0, 0.01);
    EXPECT_NEAR (drift->getEnd(), 125.0, 0.01);

    // Four bars of 4 beats need 16 beats, so 15 is the largest count that falls short. The result
    // is then empty, and no range is made up from too few beats.
    grid.beats.resize (15);   // fewer than 4 bars after the first 1
    EXPECT_FALSE (driftRange (grid).has_value());
}
