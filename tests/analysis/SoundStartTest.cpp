/*
 * Checks how the start of sound is found, first on SoundScanner's measurements and then on the
 * starts built from them. Synthetic voices, noise and clicks are placed at known times in silence,
 * so the expected answers follow from where each signal was put. The scanner tests cover filtered
 * energy, level against a reference, voicing and the noise floor. The findSoundStarts tests look
 * at two results of one call: the list of starts after enough quiet, and the first sound, which
 * may lie later than the first start when only a breath comes before the word.
 */
#include "analysis/SoundStart.h"
#include "support/VoiceFixtures.h"

#include <gtest/gtest.h>

using namespace tk;
using namespace tk::testing;

namespace
{
    constexpr double rate8k = 8000.0;
}

TEST (SoundScanner, EnergyFromACheckpointMatchesFilteringStraightThrough)
{
    auto x = silence (2.0, rate8k);
    addVoice (x, rate8k, 0.2, 1.5, 180.0, 0.3);
    addNoise (x, rate8k, 0.0, 2.0, 0.01);

    // This scanner has run to the end before it is asked about earlier positions, while each
    // scanner in the loop stops exactly at the position asked for; both have to give the same
    // energy.
    SoundScanner far (x, 0.3, 0);
    far.advanceTo ((int64_t) x.size());
    // The positions cover the start, both sides of sample 40, some uneven places in the middle and
    // the last of the 16000 samples.
    for (int64_t p : { 0, 1, 39, 40, 41, 1234, 8001, 15999 })
    {
        SCOPED_TRACE (p);
        SoundScanner exact (x, 0.3, 0);
        exact.advanceTo (p);
        // The tolerance grows with the energy but never falls below 1e-9, so it also works at
        // position 0, where there is nothing to be relative to.
        EXPECT_NEAR (far.energyUpTo (p), exact.energyUpTo (p), 1.0e-9 * (1.0 + exact.energyUpTo (p)));
    }
    // An empty range and a reversed one hold no energy, and a range that begins before the signal
    // counts from sample 0.
    EXPECT_EQ (far.energyBetween (500, 500), 0.0);
    EXPECT_EQ (far.energyBetween (900, 100), 0.0);
    EXPECT_NEAR (far.energyBetween (-100, 100), far.energyUpTo (100), 1.0e-12);
}

TEST (SoundScanner, LevelIsRelativeToTheReferenceAndBassIsFilteredOut)
{
    auto tone = silence (1.0, rate8k);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (0.5 * std::sin (2.0 * std::numbers::pi * 440.0 * (double) i / rate8k));
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. With that as the
    // reference, its level has to read 0 dB.
    SoundScanner high (tone, 0.5 / std::sqrt (2.0), 0);
    EXPECT_NEAR (high.levelDb (50), 0.0, 0.5);

    // The copy only supplies the length, as the loop overwrites each sample. The amplitude stays
    // 0.5, so the drop in level comes from the lower frequency alone.
    auto bass = tone;
    for (size_t i = 0; i < bass.size(); ++i)
        bass[i] = (float) (0.5 * std::sin (2.0 * std::numbers::pi * 30.0 * (double) i / rate8k));
    SoundScanner low (bass, 0.5 / std::sqrt (2.0), 0);
    EXPECT_LT (low.levelDb (50), -25.0);
}

TEST (SoundScanner, VoicingTellsAPitchedVoiceFromNoise)
{
    auto x = silence (1.0, rate8k);
    // Voice and noise are given the same level, one in each half of the second, so loudness cannot
    // tell them apart.
    addVoice (x, rate8k, 0.0, 0.5, 150.0, 0.2);
    addNoise (x, rate8k, 0.5, 0.5, 0.2);
    SoundScanner scan (x, 0.2, 0);
    EXPECT_GE (scan.voicing (25), 0.6);
    EXPECT_LT (scan.voicing (75), 0.6);

    auto quiet = silence (1.0, rate8k);
    // 45 dB below 0.2 is about 0.0011. The voice is as regular as before, yet voicing has to be
    // exactly 0 because it is too faint.
    addVoice (quiet, rate8k, 0.0, 1.0, 150.0, dbBelow (0.2, 45.0));
    SoundScanner faint (quiet, 0.2, 0);
    EXPECT_EQ (faint.voicing (50), 0.0) << "at -40 dB or below nothing counts as voiced";
}

TEST (SoundScanner, AShortClickDoesNotRaiseTheFloor)
{
    auto x = silence (1.0, rate8k);
    addNoise (x, rate8k, 0.0, 1.0, dbBelow (0.2, 40.0));
    // 40 samples at 8000 Hz last 5 ms, starting at 0.5 s. The level there has to jump while the
    // floor stays near the noise, which lies 40 dB below the reference.
    for (int i = 0; i < 40; ++i)
        x[4000 + (size_t) i] += (i % 2 == 0 ? 0.8f : -0.8f);
    SoundScanner scan (x, 0.2, 0);
    EXPECT_GT (scan.levelDb (50), -20.0);
    EXPECT_LT (scan.floorLevelDb (50), -30.0);
}

TEST (SoundStarts, PhrasesCountAsNewOnlyAfterABeatOfQuiet)
{
    struct Row { double quietSeconds; size_t starts; const char* what; };
    // The first voice ends at 2.0 s, so the second begins at 2.3 s or 2.7 s. Measured against a
    // beat of 0.5 s, only the longer rest makes a new start.
    const Row rows[] = {
        { 0.3, 1, "0.3 s of quiet inside a 0.5-s beat joins the phrases" },
        { 0.7, 2, "0.7 s of quiet is more than a beat: a new phrase" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto x = silence (5.0, rate8k);
        addVoice (x, rate8k, 1.0, 1.0, 200.0, 0.3);
        addVoice (x, rate8k, 2.0 + r.quietSeconds, 1.0, 220.0, 0.3);
        const auto starts = findSoundStarts (x, rate8k, 0.5, 1.0);
        ASSERT_EQ (starts.size(), r.starts);
        EXPECT_NEAR (starts[0], 1.0, 0.03);
        if (r.starts == 2)
        {
            EXPECT_NEAR (starts[1], 2.0 + r.quietSeconds, 0.03);
        }
    }
}

TEST (SoundStarts, SoundFromTheVeryStartHasNoStartAndFirstSoundZero)
{
    auto x = silence (3.0, rate8k);
    addVoice (x, rate8k, 0.0, 3.0, 200.0, 0.3, 0.001);
    // Starts at -1, a value that is no valid time, so the 0 expected below must have been written
    // by the call.
    double first = -1.0;
    EXPECT_TRUE (findSoundStarts (x, rate8k, 0.5, 1.0, &first).empty());
    EXPECT_EQ (first, 0.0);

    EXPECT_TRUE (findSoundStarts ({}, rate8k, 0.5, 1.0, &first).empty());
    EXPECT_EQ (first, 0.0);
}

TEST (FirstSound, FindsTheWordBehindAQuieterLeadIn)
{
    const double loud = 0.3;
    struct Row
    {
        const char* what;
        double rate;
        bool breath;         // room noise or breath before the word
        bool sungPickup;     // a soft voiced pickup before the word
        double expected;     // seconds
    };
    const Row rows[] = {
        { "a word that starts loud at once is its own first sound", rate8k, false, false, 1.5 },
        { "a breath 0.5 s before the word: the word is the first sound", rate8k, true, false, 1.5 },
        { "the same at 44.1 kHz", 44100.0, true, false, 1.5 },
        { "a sung pickup before the word: the first start stays", rate8k, true, true, 1.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto x = silence (5.0, r.rate);
        // Noise spread evenly up to 22050 Hz keeps only about 4000 / 22050 of its power below 4
        // kHz, which is 0.43 of its amplitude; a factor of 2.42 roughly makes up for that.
        if (r.breath)
            // Above 4 kHz the noise is filtered away at 8000 Hz: give the 44.1-kHz breath more to keep its level there.
            addNoise (x, r.rate, 1.0, 0.3, dbBelow (loud, 21.0) * (r.rate > rate8k ? 2.42 : 1.0));
        // The pickup fills 1.3 to 1.45 s, right after the breath ends and just before the word.
        // Being voiced, it ties the breath to the word, and the first sound stays at 1.0 s.
        if (r.sungPickup)
            addVoice (x, r.rate, 1.3, 0.15, 160.0, dbBelow (loud, 23.0));
        addVoice (x, r.rate, 1.5, 3.0, 200.0, loud);

        double first = -1.0;
        const auto starts = findSoundStarts (x, r.rate, 1.0, 1.0, &first);
        ASSERT_FALSE (starts.empty());
        // The list of starts still begins with the breath; only the separate first sound moves on
        // to the word.
        EXPECT_NEAR (starts[0], r.breath ? 1.0 : 1.5, 0.05);
        EXPECT_NEAR (first, r.expected, 0.03);
    }
}

TEST (FirstSound, AWordThatBeginsSoftlyStartsWhereItBegins)
{
    // A short breath opens the file's sound; after a quiet stretch the word rises through a soft,
    // voiced 0.1 s (below the start threshold) before it gets loud.
    const double loud = 0.3;
    auto x = silence (5.0, rate8k);
    addNoise (x, rate8k, 1.0, 0.15, dbBelow (loud, 21.0));
    // The soft part runs from 1.6 to 1.7 s and leads straight into the loud one, so the first
    // sound has to be traced back from 1.7 s to 1.6 s, but not across the quiet stretch to the
    // breath, which ended at 1.15 s.
    addVoice (x, rate8k, 1.6, 0.1, 200.0, dbBelow (loud, 30.0), 0.005);
    addVoice (x, rate8k, 1.7, 3.0, 200.0, loud, 0.005);

    double first = -1.0;
    const auto starts = findSoundStarts (x, rate8k, 1.0, 1.0, &first);
    ASSERT_FALSE (starts.empty());
    EXPECT_NEAR (starts[0], 1.0, 0.05);
    EXPECT_NEAR (first, 1.6, 0.03);
}
