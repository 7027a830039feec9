#include "analysis/BeatAnalysis.h"
#include "analysis/VocalReading.h"
#include "analysis/SoundStart.h"
#include "support/AudioFixtures.h"
#include "support/GridFixtures.h"
#include "support/VoiceFixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>

TEST (BeatDispatch, FileNameTempoTable)
{
    struct Row { const char* name; double tempo; };
    // A tempo of 0 means that the name gives none. 250 and 12 are rejected as tempos, and a
    // rejected number doesn't end the search: "300bpm 128bpm" gives 128. A comma works as a
    // decimal point, and the key must be written "Am", not "am".
    const Row rows[] = {
        { "Song 128bpm", 128.0 },     { "Song_BPM_92,5", 92.5 },  { "Track 8A - 124", 124.0 },
        { "Loop (Am - 120)", 120.0 }, { "Tune 98 - 11B", 98.0 },  { "Kit_Am_100_", 100.0 },
        { "Song 250 BPM", 0.0 },      { "Song 12 BPM", 0.0 },     { "Mix 300bpm 128bpm", 128.0 },
        { "x am - 120", 0.0 },        { "x Am - 120", 120.0 },    { "", 0.0 },
        { "plain name", 0.0 },        { "bpm", 0.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        EXPECT_DOUBLE_EQ (tk::fileNameTempo (r.name), r.tempo);
    }
}

TEST (BeatDispatch, FileNameTempoIgnoresTheLocale)
{
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // A locale with a decimal comma, when the machine has one; the result must not change.
    for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "C" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
            break;
    EXPECT_DOUBLE_EQ (tk::fileNameTempo ("Song_BPM_92,5"), 92.5);
    EXPECT_DOUBLE_EQ (tk::fileNameTempo ("Song 92.25bpm"), 92.25);
    // The locale belongs to the whole process, so it must be put back for the other tests. The
    // checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    std::setlocale (LC_NUMERIC, saved.c_str());
}

TEST (BeatDispatch, LowEndShareTellsBassFromTreble)
{
    const double rate = 44100.0;
    // Three seconds of 60 Hz and of 1000 Hz, one on either side of the 120 Hz limit.
    std::vector<float> bass ((size_t) (rate * 3)), treble (bass.size());
    for (size_t i = 0; i < bass.size(); ++i)
    {
        bass[i] = 0.5f * (float) std::sin (2.0 * M_PI * 60.0 * (double) i / rate);
        treble[i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / rate);
    }
    EXPECT_GT (tk::lowEndShare (bass, rate), 0.9);
    EXPECT_LT (tk::lowEndShare (treble, rate), 0.01);
    // 8191 samples are one short of 8192. Input this short isn't measured and gets a share of 1,
    // which makes it a full track.
    EXPECT_EQ (tk::lowEndShare (std::vector<float> (8191, 0.1f), rate), 1.0);
}

TEST (BeatDispatch, TheModelHearsABareVoiceAtFullScaleAndAnythingElseAsItIs)
{
    const double rate = 44100.0;
    // A sung line (harmonics of 300 Hz: no low end), and the same line over a 55 Hz bass.
    std::vector<float> voice (tk::testing::silence (6.0, rate)), song;
    for (int k = 0; k < 10; ++k)
        tk::testing::addVoice (voice, rate, 0.1 + 0.55 * k, 0.4, 300.0 + 20.0 * (k % 3), 0.1);
    song = voice;
    for (size_t i = 0; i < song.size(); ++i)
        song[i] += 0.2f * (float) std::sin (2.0 * M_PI * 55.0 * (double) i / rate);

    const auto atPeak = [] (std::vector<float> x, float peak)
    {
        float top = 0.0f;
        for (auto v : x)
            top = std::max (top, std::abs (v));
        for (auto& v : x)
            v *= peak / top;
        return x;
    };
    const auto db = [] (double d) { return (float) std::pow (10.0, d / 20.0); };

    struct Row { const char* what; std::vector<float> samples; float gain; };
    const Row rows[] = {
        { "a bare voice peaking at -12 dBFS", atPeak (voice, db (-12.0)), 1.0f / db (-12.0) },
        { "the voice at -30 dBFS", atPeak (voice, db (-30.0)), 1.0f / db (-30.0) },
        { "the voice at -45 dBFS: raised by 40 dB at most", atPeak (voice, db (-45.0)), tk::modelGainLimit },
        { "the voice at full scale", atPeak (voice, 1.0f), 1.0f },
        { "the voice above full scale (a float file)", atPeak (voice, 1.5f), 1.0f },
        { "the voice below the noise floor", atPeak (voice, db (-75.0)), 1.0f },
        { "digital silence", tk::testing::silence (6.0, rate), 1.0f },
        { "a quiet song with a bass: a full track", atPeak (song, db (-12.0)), 1.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_NEAR (tk::modelInputGain (r.samples, rate), r.gain, 1.0e-3f * r.gain);
    }
}

TEST (BeatDispatch, ShortInputIsAFullTrackAndSaysSo)
{
    // 100 samples of 440 Hz have hardly any bass, yet the note says 100.00%, because short input
    // gets the fixed share of 1.
    const auto grid = tk::analyseBeats (tk::testing::sine (440.0, 100.0 / 44100.0, 44100.0), 44100.0, {}, {}, "x");
    ASSERT_FALSE (grid.notes.empty());
    EXPECT_EQ (grid.notes[0], "a full track (100.00% of the energy below 120 Hz)");
    EXPECT_TRUE (grid.beats.empty());
    EXPECT_FALSE (grid.steady);
    EXPECT_EQ (grid.notes.back(), "too few beats found");
}

TEST (BeatDispatch, NoLowEndGoesToTheVocalReadingOrSaysWhyNot)
{
    using namespace tk::fixtures;
    const double rate = 22050.0;
    const auto beats = steadyBeats (100.0, 40);
    const double seconds = beats.back() + 1.0;
    auto samples = drumTrack (beats, seconds, rate, 0.5f, false);
    // Only the clicks: no energy below 120 Hz.
    const auto grid = tk::analyseBeats (samples, rate, bumps (beats, seconds), downbeatBumps (beats, seconds, 4, 0), "");
    // Guards the two lookups below, since the note may be the first or the second.
    ASSERT_GE (grid.notes.size(), 2u);
    EXPECT_EQ (grid.notes[0].find ("no low end") != std::string::npos
                   || grid.notes[1].find ("no low end") != std::string::npos,
               true);
    EXPECT_FALSE (grid.beats.empty());
}

namespace
{
// Twenty seconds at 44100 Hz of what a recorder writes when nothing sounds.
std::vector<float> nearSilence (const char* kind)
{
    constexpr double rate = 44100.0;
    std::vector<float> x ((size_t) (20.0 * rate), 0.0f);
    // A fixed seed gives the same noise in every run.
    std::mt19937 random (11);
    // A kind that matches no branch below leaves the zeros as they are; that is how "true silence"
    // works, so a misspelt kind would be silent too.
    const std::string k = kind;
    const float lsb = 1.0f / 32768.0f;
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::normal_distribution<float> normal (0.0f, 1.0f);
    // -86 dB is an amplitude of about 0.00005, or 1.6 steps of a 16-bit file.
    const float noiseRms = std::pow (10.0f, -86.0f / 20.0f);
    for (auto& v : x)
    {
        if (k == "dither")                         // 1-bit triangular dither of a 16-bit file
            v = lsb * (uniform (random) + uniform (random));
        else if (k == "white noise at -86 dBFS")
            v = noiseRms * normal (random);
        else if (k == "a DC offset")
            v = 0.01f;
    }
    return x;
}
} // namespace

TEST (BeatDispatch, NothingAboveTheNoiseFloorIsNoSound)
{
    constexpr double rate = 44100.0;
    for (const char* kind : { "true silence", "dither", "white noise at -86 dBFS", "a DC offset" })
    {
        SCOPED_TRACE (kind);
        const auto x = nearSilence (kind);
        // The offset of 0.01 would be -40 dB as a plain RMS, louder than the quiet word in the
        // next test. It passes as silence only if the level leaves a constant out.
        EXPECT_LT (tk::loudestLevelDb (x, rate), tk::soundFloorDb);
        // The model's flat logits: without the floor these came back as a vocal at 147-174 BPM.
        const std::vector<float> flat ((size_t) (20.0 * 50.0), -9.0f);
        // The file name offers 120 BPM on purpose: a tempo in the name must not turn silence into
        // beats.
        const auto grid = tk::analyseBeats (x, rate, flat, flat, "Dither 120 BPM");
        EXPECT_TRUE (grid.beats.empty());
        EXPECT_FALSE (grid.steady);
        // Exactly one note, so none of the later stages has added its own.
        ASSERT_EQ (grid.notes.size(), 1u);
        EXPECT_EQ (grid.notes[0].rfind ("no sound", 0), 0u) << grid.notes[0];
    }
}

TEST (BeatDispatch, TheLoudestFiftyMillisecondsTellSoundFromNone)
{
    constexpr double rate = 44100.0;
    // No samples and all-zero samples both give minus infinity, which still compares correctly
    // with the floor.
    EXPECT_EQ (tk::loudestLevelDb ({}, rate), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (tk::loudestLevelDb (std::vector<float> (1000, 0.0f), rate), -std::numeric_limits<double>::infinity());
    // A sine of amplitude a has an RMS of a / sqrt 2: -3 dB for full scale.
    EXPECT_NEAR (tk::loudestLevelDb (tk::testing::sine (440.0, 2.0, rate, 1.0f), rate), -3.01, 0.05);
    // An amplitude of 0.001 is -60 dB, less 3.01 dB for the RMS of a sine.
    EXPECT_NEAR (tk::loudestLevelDb (tk::testing::sine (440.0, 2.0, rate, 0.001f), rate), -63.01, 0.05);

    // A quiet word in a minute of silence is sound: the level is the loudest window's, not the file's.
    auto x = nearSilence ("true silence");
    // Amplitude 0.01 gives -40 - 3.01 = -43 dB, and 0.2 s is long enough to fill a 50 ms window.
    // Averaged over all 20 s, the word would read about -63 dB.
    const auto word = tk::testing::sine (300.0, 0.2, rate, 0.01f);
    std::copy (word.begin(), word.end(), x.begin() + (long) (10.0 * rate));
    EXPECT_NEAR (tk::loudestLevelDb (x, rate), -43.0, 0.1);
    EXPECT_FALSE (tk::isBelowSoundFloor (x, rate));
    EXPECT_TRUE (tk::isBelowSoundFloor (nearSilence ("dither"), rate));
}

namespace
{
// Chords on every beat of a song that speeds up and slows down (80 to 110 BPM and back), no bass
// and no drums, with its beats and its 1s.
struct FreelyPlayedSong
{
    static constexpr double rate = 22050.0, seconds = 60.0;

    FreelyPlayedSong()
    {
        for (double t = 0.5; t < seconds - 0.5;)
        {
            beats.push_back (t);
            t += 60.0 / (95.0 - 15.0 * std::cos (2.0 * M_PI * t / 30.0));
        }
        samples = tk::testing::silence (seconds, rate);
        for (size_t k = 0; k < beats.size(); ++k)
            for (double pitch : { 262.0, 330.0, 392.0 })
                tk::testing::addVoice (samples, rate, beats[k], 0.3, pitch * (k % 4 == 0 ? 1.0 : 1.122), 0.08, 0.003);
        for (size_t k = 0; k < beats.size(); k += 4)
            ones.push_back (beats[k]);
        beatLogits = tk::testing::logitsWithPeaks (seconds, beats, 8.0, -5.0, 0.05);
        oneLogits = tk::testing::logitsWithPeaks (seconds, ones, 7.0, -5.0, 0.05);
    }

    /** How many of the song's beats have a grid beat within 30 ms. */
    int beatsNear (const tk::Grid& grid) const
    {
        int n = 0;
        for (double t : beats)
            n += std::any_of (grid.beats.begin(), grid.beats.end(), [t] (double b) { return std::abs (b - t) < 0.03; }) ? 1 : 0;
        return n;
    }

    std::vector<float> samples;
    std::vector<double> beats, ones;
    std::vector<float> beatLogits, oneLogits;   // a model sure of every beat and every 1
};
} // namespace

TEST (BeatDispatch, ASongPlayedFreelyWithoutLowEndIsFollowedBeatByBeat)
{
    // The model is sure of every beat. A straight grid crosses the beats now and then and keeps
    // some contrast there, but the model's sure beats lie off it.
    constexpr double rate = FreelyPlayedSong::rate;
    const FreelyPlayedSong song;
    const auto& samples = song.samples;

    const auto vocal = tk::readVocal (samples, rate, song.beatLogits, song.oneLogits, 0.0);
    EXPECT_TRUE (vocal.steady);
    EXPECT_TRUE (vocal.looseTiming);

    const auto grid = tk::analyseBeats (samples, rate, song.beatLogits, song.oneLogits, "");
    ASSERT_GE (grid.notes.size(), 2u);
    EXPECT_EQ (grid.notes[0].rfind ("no low end and no drums: a song played without a click", 0), 0u) << grid.notes[0];
    EXPECT_EQ (grid.notes[1].rfind ("the vocal reading: loose timing", 0), 0u) << grid.notes[1];
    EXPECT_TRUE (grid.steady);
    EXPECT_GE (song.beatsNear (grid), (int) (0.95 * (double) song.beats.size()));
}

TEST (BeatDispatch, OnlyTheVocalReadingHearsTheFileLouder)
{
    // The same drumless song played freely (80 to 110 BPM and back), with what the model heard at
    // the file's own level and what it heard louder kept apart: the vocal reading reads the louder
    // hearing, the no-drums follower the file as it is.
    constexpr double rate = FreelyPlayedSong::rate;
    const FreelyPlayedSong song;
    const auto& samples = song.samples;
    const auto& played = song.beatLogits;
    const auto& playedOnes = song.oneLogits;
    const std::vector<float> flat (played.size(), -5.0f);

    // Heard louder, the song gives the vocal reading nothing steady: the follower still follows
    // the beats the model heard at the file's level.
    const auto followed = tk::analyseBeats (samples, rate, played, playedOnes, flat, flat, "");
    ASSERT_GE (followed.notes.size(), 1u);
    EXPECT_EQ (followed.notes[0].rfind ("no low end and no drums: a song played without a click", 0), 0u) << followed.notes[0];
    EXPECT_GE (song.beatsNear (followed), (int) (0.95 * (double) song.beats.size()));

    // Heard at its own level the song is flat, heard louder it has its beats: the vocal reading
    // finds them.
    const auto read = tk::analyseBeats (samples, rate, flat, flat, played, playedOnes, "");
    const auto alone = tk::readVocal (samples, rate, played, playedOnes, 0.0);
    EXPECT_EQ (read.beats, alone.beats);
    EXPECT_GE (read.beats.size(), 2u);
}
