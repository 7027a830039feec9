// The player's clicks, gains and soft clip, driven block by block on a silent file.

#include "analysis/AnalyseFile.h"
#include "app/Player.h"
#include "support/AudioFixtures.h"
#include "support/HostileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

struct SilentTrack
{
    SilentTrack (double seconds = 6.0)
    {
        analysis.path = scratch.file ("silence.wav").getFullPathName();
        tk::testing::writeMono (juce::File (analysis.path), std::vector<float> ((size_t) (seconds * rate), 0.0f), rate);
        analysis.sampleRate = rate;
        analysis.lengthInSamples = (int64_t) (seconds * rate);
        analysis.loudness = -100.0f;
        analysis.grid.beats = tk::testing::steadyBeats (120.0, 0.25, seconds);
        analysis.grid.tempo = 120.0;
        analysis.grid.firstOne = 1;
    }

    tk::testing::ScratchFolder scratch;
    Analysis analysis;
};

/** Plays blocks and returns the left channel. */
std::vector<float> play (Player& player, int blocks)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        juce::AudioSourceChannelInfo info (&buffer, 0, blockSize);
        player.getNextAudioBlock (info);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}

struct Onset
{
    long sample;
    float peak;
};

/** Starts of the clicks: the first sound after at least 10 ms of silence. */
std::vector<Onset> onsets (const std::vector<float>& x)
{
    std::vector<Onset> found;
    long quiet = 1000000;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (std::abs (x[i]) > 1e-6f)
        {
            if (quiet >= (long) (0.01 * rate))
            {
                float peak = 0.0f;
                for (size_t j = i; j < std::min (x.size(), i + 200); ++j)
                    peak = std::max (peak, std::abs (x[j]));
                found.push_back ({ (long) i - 1, peak });   // the click's first sample is sin(0) = 0
            }
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

void startPlaying (Player& player, const Analysis& analysis)
{
    player.prepareToPlay (blockSize, rate);
    ASSERT_TRUE (player.load (analysis));
    player.setPosition (0.0);
    player.start();
}
} // namespace

TEST (Player, ClicksLandOnTheBeatsWithTheAccentOnTheOne)
{
    SilentTrack track;
    Player player;
    startPlaying (player, track.analysis);
    const auto out = play (player, (int) (3.0 * rate / blockSize));

    const auto found = onsets (out);
    ASSERT_EQ (found.size(), 6u);   // beats at 0.25, 0.75, ... 2.75
    const float gain = clickGain (0.7f, std::pow (10.0f, 3.0f / 20.0f));
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_NEAR ((double) found[i].sample, (0.25 + 0.5 * (double) i) * rate, 1.0) << i;
        // firstOne = 1: beats 1 and 5 start bars.
        const bool accent = i % 4 == 1;
        EXPECT_NEAR (found[i].peak, gain * (accent ? 0.5f : 0.33f), 0.03f) << i;
    }
}

TEST (Player, SeekAndMetronomeOffAndTheSixteenClickCap)
{
    SilentTrack track;
    Player player;
    startPlaying (player, track.analysis);

    player.metronomeOn = false;
    EXPECT_TRUE (onsets (play (player, 50)).empty());       // 0 .. 0.5 s: the beat at 0.25 stays silent
    player.metronomeOn = true;
    auto later = onsets (play (player, 50));                 // 0.5 .. 1.0 s: only the beat at 0.75
    ASSERT_EQ (later.size(), 1u);
    EXPECT_NEAR ((double) later[0].sample, 0.25 * rate, 1.0);

    player.setPosition (2.0);
    const auto afterSeek = onsets (play (player, 100));      // 2.0 .. 3.0 s
    ASSERT_EQ (afterSeek.size(), 2u);
    EXPECT_NEAR ((double) afterSeek[0].sample, 0.25 * rate, 1.0);

    // Twenty beats inside one block: at most 16 clicks are pending, and none of it crashes.
    Grid dense = track.analysis.grid;
    dense.beats.clear();
    for (int i = 0; i < 200; ++i)
        dense.beats.push_back (0.5 * i);
    dense.beats.insert (dense.beats.begin() + 9, { 4.5001, 4.5002 });
    std::sort (dense.beats.begin(), dense.beats.end());
    player.setGrid (dense);
    EXPECT_NO_FATAL_FAILURE (play (player, 100));
}

TEST (Player, GainsAndTheSoftClip)
{
    EXPECT_FLOAT_EQ (musicLevelGain (0.5f), 0.25f);
    EXPECT_FLOAT_EQ (musicLevelGain (std::nanf ("")), 1.0f);
    EXPECT_FLOAT_EQ (musicLevelGain (2.0f), 1.0f);
    EXPECT_NEAR (duckingGain (true, 0.7f, 3.0f), std::pow (10.0f, -3.0f / 20.0f), 1e-6f);
    EXPECT_FLOAT_EQ (duckingGain (false, 0.7f, 3.0f), 1.0f);
    EXPECT_NEAR (clickGain (0.7f, std::pow (10.0f, 6.0f / 20.0f)), 1.397f, 1e-3f);
    EXPECT_FLOAT_EQ (clickGain (1.0f, 10.0f), 1.8f);
    EXPECT_FLOAT_EQ (clickGain (std::nanf (""), 1.0f), 0.0f);

    // A loud track: clicks boosted by 6 dB, music ducked by 3 dB.
    SilentTrack track;
    track.analysis.loudness = -8.0f;
    Player player;
    player.prepareToPlay (blockSize, rate);
    ASSERT_TRUE (player.load (track.analysis));
    EXPECT_NEAR (player.clickBoost.load(), std::pow (10.0f, 6.0f / 20.0f), 1e-5f);
    EXPECT_FLOAT_EQ (player.duckDb.load(), 3.0f);
}

TEST (Player, SpeechClicksAt124FromTheFirstSound)
{
    SilentTrack track (8.0);
    track.analysis.grid.type = 2;
    track.analysis.grid.firstSound = 1.3;
    Player player;
    player.prepareToPlay (blockSize, rate);
    ASSERT_TRUE (player.load (track.analysis));
    const auto grid = player.currentGrid();
    EXPECT_DOUBLE_EQ (grid.tempo, 124.0);
    ASSERT_GT (grid.numBeats(), 10);
    EXPECT_NEAR (grid.beats[1] - grid.beats[0], 60.0 / 124.0, 1e-12);
    // The 1 falls on the first sound.
    const int one = grid.firstOne;
    bool onFirstSound = false;
    for (int i = one; i < grid.numBeats(); i += 4)
        onFirstSound = onFirstSound || std::abs (grid.beats[(size_t) i] - 1.3) < 1e-9;
    EXPECT_TRUE (onFirstSound);

    // Hand edits don't replace a speech's metronome.
    Grid edited = track.analysis.grid;
    edited.type = 0;
    player.setGrid (edited);
    EXPECT_DOUBLE_EQ (player.currentGrid().tempo, 124.0);
}

TEST (Player, MissingFileDoesNotLoad)
{
    Analysis missing;
    missing.path = "/nonexistent/song.wav";
    Player player;
    EXPECT_FALSE (player.load (missing));
}

// The player reads the decoded audio, never the file: a hostile file the decode refuses gives no
// reader at all, one it reads for what it holds plays that and no more, and a WAV's scratch copy
// goes away with the track.
TEST (Player, ReadsOnlyDecodedAudio)
{
    for (const auto& file : tk::testing::hostileAudioFiles())
    {
        Analysis analysis;
        analysis.path = file.getFullPathName();
        const auto decoded = tk::openDecodedAudio (analysis.path).audio;
        Player player;
        EXPECT_EQ (player.load (analysis), decoded != nullptr) << file.getFileName();
        if (decoded != nullptr)
        {
            EXPECT_NEAR (player.lengthSeconds(), (double) decoded->lengthInSamples / decoded->sampleRate, 1e-3) << file.getFileName();
        }
    }

    SilentTrack track;
    Player player;
    ASSERT_TRUE (player.load (track.analysis));
    EXPECT_NEAR (player.lengthSeconds(), 6.0, 1e-9);
    const auto scratch = tk::openDecodedAudio (track.analysis.path).audio->getScratchFile();
    EXPECT_TRUE (scratch.existsAsFile());
    player.unload();
    EXPECT_FALSE (scratch.existsAsFile());
}
