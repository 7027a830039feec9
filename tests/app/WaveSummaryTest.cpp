/*
 * Feeds generated samples to computeWaveSummary, which fills a WaveSummary with blocks of peaks
 * and file-wide maxima, then asks waveColumn to turn a span of seconds into one column of heights
 * and colours. The summary has to be filled first, because a column's level is measured against
 * the file's own peak. Each test builds its own summary, so no state is shared. The last test
 * stands apart and covers only the style setting's text.
 */
#include "app/WaveSummary.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace tk;

TEST (WaveSummary, BlockSizesFollowTheRate)
{
    WaveSummary a, b;
    computeWaveSummary (a, std::vector<float> (44100, 0.1f), 44100.0);
    computeWaveSummary (b, std::vector<float> (48000, 0.1f), 48000.0);
    // A block is a whole number of samples: 44100 / 400 is 110.25, cut to 110, so the true rate is
    // about 400.91 blocks per second. Code that assumes exactly 400 would drift along the file.
    EXPECT_NEAR (a.blocksPerSecond, 44100.0 / 110.0, 1e-9);
    EXPECT_EQ (a.lowPeak.size(), 44100u / 110u + 1u);
    EXPECT_DOUBLE_EQ (b.blocksPerSecond, 400.0);
    // 48000 samples fill exactly 400 blocks of 120, yet one more entry is expected.
    EXPECT_EQ (b.peak.size(), 401u);
}

TEST (WaveSummary, SilenceIsFlat)
{
    WaveSummary s;
    computeWaveSummary (s, std::vector<float> (48000, 0.0f), 48000.0);
    EXPECT_FLOAT_EQ (s.bandPeakMax, quietestScale);
    EXPECT_FLOAT_EQ (s.peakMax, quietestScale);
    const auto c = waveColumn (s, 0.2, 0.21);
    EXPECT_EQ (c.low + c.mid + c.high + c.level + c.red + c.green + c.blue, 0.0f);
}

TEST (WaveSummary, NearSilenceIsDrawnAtItsLevelAndMusicAtFullHeight)
{
    // The expected level is amplitude / quietestScale, capped at 1. 0.001 giving 0.1 means a
    // divisor of 0.01.
    struct Case { float amplitude; float level; };
    // Dither at one step of 16 bits, a whisper at -60 dBFS, then levels the file's peak scales to.
    for (auto [amplitude, level] : { Case { 1.0f / 32768.0f, 1.0f / 32768.0f / quietestScale }, Case { 0.001f, 0.1f },
                                     Case { 0.01f, 1.0f }, Case { 0.5f, 1.0f } })
    {
        WaveSummary s;
        computeWaveSummary (s, tk::testing::sine (900.0, 1.0, 48000.0, amplitude), 48000.0);
        const auto c = waveColumn (s, 0.5, 0.6);
        EXPECT_NEAR (c.level, level, 0.02f * level) << amplitude;
        EXPECT_LE (c.mid, std::sqrt (level) * 1.02f) << amplitude;
    }
}

TEST (WaveSummary, TonesLandInTheirBands)
{
    struct Case { double hz; float WaveColumn::*strongest; };
    for (auto [hz, strongest] : { Case { 80.0, &WaveColumn::low }, Case { 900.0, &WaveColumn::mid },
                                  Case { 8000.0, &WaveColumn::high } })
    {
        WaveSummary s;
        computeWaveSummary (s, tk::testing::sine (hz, 1.0, 48000.0), 48000.0);
        const auto c = waveColumn (s, 0.5, 0.6);
        for (auto other : { &WaveColumn::low, &WaveColumn::mid, &WaveColumn::high })
        {
            if (other != strongest)
            {
                EXPECT_GT (c.*strongest, c.*other) << hz;
            }
        }
        EXPECT_NEAR (c.level, 1.0f, 0.02f) << hz;
    }
}

TEST (WaveSummary, ColumnsOutsideTheFileAreEmpty)
{
    WaveSummary s;
    computeWaveSummary (s, tk::testing::sine (440.0, 1.0, 48000.0), 48000.0);
    // The sine lasts one second, so these spans lie wholly before and wholly after it.
    for (auto [t0, t1] : { std::pair { -2.0, -1.0 }, { 5.0, 6.0 } })
    {
        const auto c = waveColumn (s, t0, t1);
        EXPECT_EQ (c.level, 0.0f);
        EXPECT_EQ (c.red, 0.0f);
    }
    // Times in either order give the same column.
    EXPECT_EQ (waveColumn (s, 0.3, 0.2).level, waveColumn (s, 0.2, 0.3).level);
    EXPECT_TRUE (WaveSummary().isEmpty());
}

TEST (WaveSummary, StyleNames)
{
    EXPECT_TRUE (isRgbStyle (" RGB "));
    EXPECT_FALSE (isRgbStyle ("3band"));
    EXPECT_EQ (waveformStyleText (1), "rgb");
    EXPECT_EQ (waveformStyleText (0), "3band");
}
