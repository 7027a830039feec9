// The 1 at the edges of a file: music that starts on the file's first sample keeps its 1 at 0 s,
// and a grid that the model lays into a quiet intro doesn't put the 1 in the noise.

#include "analysis/AnalyseFile.h"
#include "analysis/BeatModel.h"
#include "analysis/Numeric.h"
#include "analysis/Repairs.h"
#include "analysis/SoundStart.h"
#include "analysis/VocalReading.h"
#include "support/VoiceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace tk;
using namespace tk::testing;

namespace
{
    constexpr double rate = 22050.0;

    /** An a cappella: a sung note on every beat from `start`, phrases of four bars that begin on the
        1 and rest over their last two beats; the model's beats and downbeats where the notes are. */
    struct ACappella
    {
        // Mono samples at the test rate, laid out by aCappella with sample i at i / rate seconds.
        std::vector<float> samples;
        std::vector<float> beatLogits, downbeatLogits;
    };

    // Puts beat k at start + k * 60 / bpm, so the tests can work out where phrases and 1s fall. At
    // 100 BPM from 0 s a beat lasts 0.6 s, a bar 2.4 s, and the second phrase starts with beat 16
    // at 9.6 s.
    ACappella aCappella (double bpm, double start, double seconds)
    {
        ACappella song;
        song.samples = silence (seconds, rate);
        const double w = 60.0 / bpm;
        const double pitches[] = { 220.0, 247.0, 262.0, 294.0, 330.0, 294.0, 262.0, 247.0 };
        std::vector<double> beats, downbeats;
        // The last beat stays at least 0.3 s clear of the end of the file.
        for (int k = 0; start + k * w < seconds - 0.3; ++k)
        {
            const double t = start + k * w;
            beats.push_back (t);
            if (k % 4 == 0)
                downbeats.push_back (t);
            // The beat is already in the list here, so the logits peak through the rest as well:
            // beats 14 and 15 of each 16 are silent in the samples but not in what the model
            // reports.
            if (k % 16 < 14)
                addVoice (song.samples, rate, t, w * 0.9, pitches[k % 8], 0.15, 0.04);
        }
        song.beatLogits = logitsWithPeaks (seconds, beats, 8.0, -5.0, 0.05);
        song.downbeatLogits = logitsWithPeaks (seconds, downbeats, 7.0, -5.0, 0.05);
        return song;
    }

    // The static model is loaded on the first call and shared by later ones, since loading a model
    // for each analysis would be slow. It reads the file from the source tree, so TIKLO_SOURCE_DIR
    // has to point there when the tests are built.
    const BeatModel& shippedModel()
    {
        static BeatModel model (juce::File (TIKLO_SOURCE_DIR).getChildFile ("resources/model").getChildFile (modelFileName)
                                    .getFullPathName().toStdString());
        return model;
    }

    /** A drum track from `musicStart` to the end (kick on 1 and 3, snare on 2 and 4, hats on the
        eighths), over white noise at noiseDb dBFS from the first sample; hats at introDb from 0 s
        when introDb is given (a soft intro that is music). */
    juce::File drumsAfterAnIntro (const juce::File& file, double bpm, double musicStart, double seconds, double noiseDb,
                                  std::optional<double> introDb = {})
    {
        std::vector<float> out ((size_t) (seconds * rate), 0.0f);
        // The fixed seed gives the same noise on each run. The background and the hits draw from
        // this one generator in turn, so adding a hit or changing the length of the file changes
        // the noise in later hits too.
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        // The level is the noise's RMS: -60 dB gives 0.001, which is about 33 steps of the 16-bit
        // file, and -70 dB still about 10, so the noise survives the rounding.
        const auto amp = (float) std::pow (10.0, noiseDb / 20.0);
        for (auto& v : out)
            v = amp * noise (random);

        const double w = 60.0 / bpm;
        // Adds one eighth's sounds onto what is already in the buffer. A hat sounds on each call,
        // while kick and snare need both drums and an eighth that falls on a beat.
        const auto hit = [&] (double t, int beatInBar, bool eighth, float hatLevel, bool drums)
        {
            const auto start = (size_t) std::llround (t * rate);
            // A hit lasts 0.2 s (4410 samples) and is cut off at the end of the buffer. The start
            // is cast to an unsigned index, so t must not be negative.
            for (int i = 0; i < (int) (0.2 * rate) && start + (size_t) i < out.size(); ++i)
            {
                const double s = i / rate;
                float v = hatLevel * (float) std::exp (-s / 0.01) * noise (random);
                // The kick's pitch starts near 110 Hz and settles at 50 Hz as the inner
                // exponential dies away, which gives the track its low end.
                if (drums && ! eighth && (beatInBar == 0 || beatInBar == 2))
                    v += 0.6f * (float) (std::exp (-s / 0.08) * std::sin (2.0 * std::numbers::pi * (50.0 + 60.0 * std::exp (-s / 0.02)) * s));
                if (drums && ! eighth && (beatInBar == 1 || beatInBar == 3))
                    v += 0.3f * (float) std::exp (-s / 0.05) * noise (random);
                out[start + (size_t) i] += v;
            }
        };
        // The intro is eight whole bars long, so bar lines run through it into the drums. At 92
        // BPM that is 32 beats or 20.87 s, and music at 40 s has its first hat at about 19.13 s.
        // musicStart has to leave room for those 32 beats.
        const double from = introDb ? musicStart - 8.0 * 4.0 * w : musicStart;
        int k = 0;
        // k counts eighths from the start of the intro or the drums. After an intro of 64 eighths,
        // k = 64 gives beat 0 of a bar again, so the first drum hit is a kick either way.
        for (double t = from; t < seconds - 0.5; t += w / 2.0, ++k)
        {
            // t is a running sum and may end a hair below musicStart after 64 steps; without the
            // tolerance the first kick could go missing.
            const bool drums = t >= musicStart - 1e-9;
            // introDb is read only while drums is false, and that happens only with an intro:
            // without one the loop starts at musicStart itself.
            hit (t, (k / 2) % 4, k % 2 == 1, drums ? 0.08f : (float) std::pow (10.0, *introDb / 20.0), drums);
        }

        juce::WavAudioFormat wav;
        // The writer takes over the stream and ends with this function, so the header is finished
        // and the file closed before a caller reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
        const float* channels[] = { out.data() };
        EXPECT_TRUE (writer != nullptr && writer->writeFromFloatArrays (channels, 1, (int) out.size()));
        return file;
    }
}

//==============================================================================
TEST (EdgesOfTheOne, AVoiceFromTheFirstSampleHasItsFirstSoundAtZero)
{
    // At 0.01 s there is a sliver of silence before the voice, far too short to be a quiet beat,
    // so both starts must give the same answer.
    for (const double start : { 0.0, 0.01 })
    {
        SCOPED_TRACE (start);
        const auto song = aCappella (100.0, start, 30.0);
        // -1 lies outside the tolerance of both starts, so a call that leaves first unset fails
        // the check.
        double first = -1.0;
        // 0.6 is the length of a beat at 100 BPM. The first start it may report is the second
        // phrase at 9.6 s, which is why 9 s serves as the lower bound below.
        const auto starts = findSoundStarts (song.samples, rate, 0.6, 1.0, &first);
        ASSERT_FALSE (starts.empty()) << "the later phrases still start after their rests";
        EXPECT_GT (starts.front(), 9.0) << "the file's own start is no phrase start after a quiet beat";
        EXPECT_NEAR (first, start, 0.02) << "the first sound is where the file starts sounding, not the second phrase";
    }

    // The leading silence is shorter than the 0.6 s beat, and the start at 0.5 s must still be
    // reported, both in the list and as the first sound.
    auto later = aCappella (100.0, 0.5, 30.0);   // half a second of silence first: found as before
    double first = -1.0;
    const auto starts = findSoundStarts (later.samples, rate, 0.6, 1.0, &first);
    ASSERT_FALSE (starts.empty());
    EXPECT_NEAR (starts.front(), 0.5, 0.02);
    EXPECT_NEAR (first, 0.5, 0.03);
}

TEST (EdgesOfTheOne, AnACappellaOnTheOneAtZeroKeepsItsOneThere)
{
    // The beats last 0.667, 0.6 and 0.5 s, so a 1 that is off by even one beat lies far outside
    // the 0.03 s tolerance.
    for (const double bpm : { 90.0, 100.0, 120.0 })
    {
        SCOPED_TRACE (bpm);
        const auto song = aCappella (bpm, 0.0, 48.0);
        const auto g = readVocal (song.samples, rate, song.beatLogits, song.downbeatLogits, 0.0);
        ASSERT_TRUE (g.steady);
        ASSERT_GE (g.numBeats(), 8);
        EXPECT_NEAR (g.beats.front(), 0.0, 0.03) << "the beat the song starts on is in the grid";
        EXPECT_NEAR (g.beats[(size_t) g.firstOne], 0.0, 0.03) << "the 1 where the first note is, not a bar later";
        // The near check above would also accept a beat at -0.02 s; the grid must not hold a time
        // before the file.
        EXPECT_GE (g.beats.front(), 0.0);
    }
}

TEST (EdgesOfTheOne, AStraightGridFromTheStartKeepsABeatAHairBeforeZero)
{
    // first is a known beat and w the beat length. The beat one step earlier is what matters:
    // 0.575 - 0.6 = -0.025 s is moved to 0, while 0.55 - 0.6 = -0.05 s is left out. The later
    // beats keep their places, so the first gap may be shorter than w.
    struct Row { double first, w; std::vector<double> expected; const char* what; };
    const Row rows[] = {
        { 0.59, 0.6, { 0.0, 0.59, 1.19, 1.79 }, "10 ms before 0: laid at 0" },
        { 0.575, 0.6, { 0.0, 0.575, 1.175, 1.775 }, "25 ms before 0" },
        { 0.55, 0.6, { 0.55, 1.15, 1.75 }, "50 ms before 0 is a beat before the file" },
        { 0.2, 0.6, { 0.2, 0.8, 1.4 }, "a grid that starts later" },
        { 0.0, 0.6, { 0.0, 0.6, 1.2, 1.8 }, "on 0" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // Beats stop before 1.9 s: from 0.0 the last is 1.8, and from 0.2 it is 1.4 because the
        // next would fall at 2.0.
        const auto beats = straightBeatsFromStart (r.first, r.w, 1.9);
        ASSERT_EQ (beats.size(), r.expected.size());
        for (size_t i = 0; i < beats.size(); ++i)
            EXPECT_NEAR (beats[i], r.expected[i], 1e-9);
    }
    // With a beat length of 0 the steps would never reach the end, so the answer has to be an
    // empty grid.
    EXPECT_TRUE (straightBeatsFromStart (0.1, 0.0, 2.0).empty());
}

TEST (EdgesOfTheOne, WholeQuietBarsBeforeTheMusicGoAndThePhaseStays)
{
    // Beats every 0.5 s from 30 s, the first 1 at beat 2 (31 s), the music sounding from 35 s.
    std::vector<double> grid;
    for (int i = 0; i < 40; ++i)
        grid.push_back (30.0 + 0.5 * i);
    // Makes one flag for each grid beat, true from t on; the small tolerance keeps the beat at t
    // itself.
    const auto attacksFrom = [&grid] (double t)
    {
        std::vector<bool> found;
        for (auto b : grid)
            found.push_back (b >= t - 1e-9);
        return found;
    };

    // The 1s lie at 31, 33, 35 s and so on. Dropping 8 beats makes 34 s the first beat, and index
    // 2 is then 35 s, a 1 as before. In the last row, dropping 28 of 40 leaves 10 beats from the
    // first 1 on; another bar would leave 6, fewer than two bars.
    struct Row { double firstSound; double attacksFrom; int dropped; const char* what; };
    const Row rows[] = {
        { 35.0, 35.0, 8, "two quiet bars go: the first 1 is on the music at 35 s" },
        { 35.2, 35.0, 8, "the music a little after a 1: that 1 stays the first" },
        { 34.96, 35.0, 8, "within 0.05 s of the 1" },
        { 35.0, 33.0, 4, "a bar that has attacks stays" },
        { 35.0, 0.0, 0, "attacks all along: nothing goes" },
        { 30.5, 0.0, 0, "the music starts in the first bar" },
        { 60.0, 60.0, 28, "the grid keeps two bars after its first 1" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto beats = grid;
        // 2 is the index of the first 1 and 4 the beats in a bar. The index isn't handed back, so
        // it has to stay right for the shortened grid: only multiples of 4 may go.
        const int dropped = dropQuietLeadIn (beats, attacksFrom (r.attacksFrom), r.firstSound, 2, 4);
        EXPECT_EQ (dropped, r.dropped);
        ASSERT_EQ (beats.size(), grid.size() - (size_t) dropped);
        // Beats go from the front and the others keep their exact times.
        EXPECT_DOUBLE_EQ (beats.front(), grid[(size_t) dropped]);
    }

    auto beats = grid;
    EXPECT_EQ (dropQuietLeadIn (beats, std::vector<bool> (3, false), 35.0, 2, 4), 0) << "found must match the beats";
}

TEST (EdgesOfTheOne, ASongAfterAQuietIntroGetsItsOneWhereTheMusicStarts)
{
    const auto folder = juce::File::createTempFile ("-edges");
    ASSERT_TRUE (folder.createDirectory());

    for (const double noiseDb : { -60.0, -40.0 })
    {
        SCOPED_TRACE (noiseDb);
        const auto file = drumsAfterAnIntro (folder.getChildFile ("intro.wav"), 92.0, 40.0, 90.0, noiseDb);
        const auto a = analyseFile (file.getFullPathName(), [] (double, const juce::String&) { return true; }, shippedModel());
        ASSERT_TRUE (a.error.isEmpty()) << a.error;
        ASSERT_GE (a.grid.numBeats(), 8);
        EXPECT_NEAR (a.grid.beats[(size_t) a.grid.firstOne], 40.0, 0.05) << "the 1 on the music's first beat, not in the noise";
        // A bar at 92 BPM lasts 2.61 s, so an upbeat of less than a bar, after 37.39 s, may stay
        // before the 1.
        EXPECT_GT (a.grid.beats.front(), 40.0 - 60.0 / 92.0 * 4.0) << "no whole bar of the grid lies in the noise";
    }

    // A soft intro that is music (hats 14 dB under the drums' hats, from eight bars before the drums)
    // keeps its grid: only the bar the model laid into the silence before it goes.
    const double introStart = 40.0 - 8.0 * 4.0 * 60.0 / 92.0;
    // introStart repeats the 8 * 4 beats that drumsAfterAnIntro counts back from the drums, about
    // 19.13 s here; the two have to change together.
    const auto file = drumsAfterAnIntro (folder.getChildFile ("soft.wav"), 92.0, 40.0, 90.0, -70.0, -36.0);
    const auto a = analyseFile (file.getFullPathName(), [] (double, const juce::String&) { return true; }, shippedModel());
    ASSERT_TRUE (a.error.isEmpty()) << a.error;
    ASSERT_GE (a.grid.numBeats(), 8);
    EXPECT_NEAR (a.grid.beats[(size_t) a.grid.firstOne], introStart, 0.05) << "the 1 on the intro's first hat";
    folder.deleteRecursively();
}
