/*
 * These tests feed readVocal and the functions under it with inputs whose right answer is known
 * beforehand. The first group checks the helpers on hand-made curves: tempo folding, onset
 * envelope, autocorrelation, bar repeat, pulse contrast and the verdict on them. The next passes a
 * synthetic sung lead to readVocal together with matching made-up beat and downbeat logits, and
 * compares the returned grid with the true beats. The last ones use espeak-ng speech and
 * synthesised loops, partly with logits from the shipped model, which is loaded once and shared.
 * Random generators have fixed seeds, and the grid's notes are traced so that a failure shows how
 * the reading was reached.
 */
#include "analysis/BeatModel.h"
#include "analysis/Numeric.h"
#include "analysis/SoundStart.h"
#include "analysis/VocalReading.h"
#include "support/AudioFixtures.h"
#include "support/VoiceFixtures.h"

#include "support/LinuxHost.h"

#include <gtest/gtest.h>

using namespace tk;
using namespace tk::testing;

namespace
{
    // The rate of the audio synthesised here. The spoken tests use the rate of the file espeak-ng
    // wrote instead.
    constexpr double rate = 22050.0;

    // A sung lead alone: a note on every beat at a steady tempo, phrases of four bars that start
    // on the 1 (beat 1, 5, 9, ... of the grid that starts at 0.5 s) and rest over their last
    // two beats.
    struct SungLead
    {
        std::vector<float> samples;
        // The true times in seconds, ascending. Every downbeat is also in beats.
        std::vector<double> beats, downbeats;
        // Stand in for the model's output, with their peaks at exactly the true times above.
        std::vector<float> beatLogits, downbeatLogits;
        double seconds = 0.0;
    };

    // Puts a beat on the grid for every k, but a note only where the phrase is sung. Beat 0 at 0.5
    // s stays silent, so the first sound is also the first downbeat: at 100 BPM that is 1.1 s.
    SungLead sungLead (double bpm, double seconds)
    {
        SungLead lead;
        lead.seconds = seconds;
        lead.samples = silence (seconds, rate);
        const double w = 60.0 / bpm;
        const double pitches[] = { 220.0, 247.0, 262.0, 294.0, 330.0, 294.0, 262.0, 247.0 };
        for (int k = 0; 0.5 + k * w < seconds - 0.3; ++k)
        {
            const double t = 0.5 + k * w;
            lead.beats.push_back (t);
            if (k % 4 == 1)
                lead.downbeats.push_back (t);
            // Notes fall on k = 1 to 14, k = 15 and 16 rest, and k = 17 starts the next phrase,
            // again on a downbeat (17 % 4 is 1). For k = 0 the remainder is -1, which is below 14
            // too, so the test for k >= 1 is what keeps that beat silent.
            const int inPhrase = (k - 1) % 16;
            if (k >= 1 && inPhrase < 14)
                addVoice (lead.samples, rate, t, w * 0.9, pitches[k % 8], 0.15, 0.04);
        }
        // A peak of 8 over the floor of -5 tops out at a logit of 3, a probability of about 0.95.
        // The downbeats reach 2, about 0.88.
        lead.beatLogits = logitsWithPeaks (seconds, lead.beats, 8.0, -5.0, 0.05);
        lead.downbeatLogits = logitsWithPeaks (seconds, lead.downbeats, 7.0, -5.0, 0.05);
        return lead;
    }

    // The share of true beats with a found beat within the tolerance on either side. found must be
    // ascending for the binary search. Extra found beats cost nothing, so a grid at double tempo
    // can score 1.0 and the tempo has to be checked separately. An empty truth gives 0, which
    // fails a minimum instead of passing it.
    double hitRate (const std::vector<double>& truth, const std::vector<double>& found, double tolerance)
    {
        int hits = 0;
        for (auto t : truth)
        {
            const auto it = std::lower_bound (found.begin(), found.end(), t - tolerance);
            hits += (it != found.end() && *it <= t + tolerance) ? 1 : 0;
        }
        return truth.empty() ? 0.0 : (double) hits / (double) truth.size();
    }

    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // numbers that follow in a note can change without breaking it.
    bool hasNote (const Grid& g, const std::string& start)
    {
        for (const auto& n : g.notes)
            if (n.rfind (start, 0) == 0)
                return true;
        return false;
    }

    std::string allNotes (const Grid& g)
    {
        std::string s;
        for (const auto& n : g.notes)
            s += n + "\n";
        return s;
    }
}

//==============================================================================
TEST (VocalReading, FoldsTempos)
{
    // The folded range is 90 up to but not including 180: 89.9 doubles to 179.8, 180 halves to 90,
    // and 400 needs two halvings. Zero and negative tempos come back unchanged, as no doubling
    // could bring them into the range.
    struct Row { double in, out; };
    for (const auto& r : { Row { 45.0, 90.0 }, Row { 60.0, 120.0 }, Row { 89.9, 179.8 }, Row { 90.0, 90.0 },
                           Row { 179.9, 179.9 }, Row { 180.0, 90.0 }, Row { 400.0, 100.0 }, Row { 0.0, 0.0 }, Row { -5.0, -5.0 } })
        EXPECT_DOUBLE_EQ (foldTempo (r.in), r.out) << r.in;
}

TEST (VocalReading, OnsetEnvelopeMarksAttacksAndNeedsOneWholeFrame)
{
    // A frame is 1024 samples: 1000 give no value at all, and exactly 1024 give one.
    EXPECT_TRUE (onsetEnvelope (std::vector<float> (1000, 0.1f), 16000.0).empty());
    EXPECT_TRUE (onsetEnvelope ({}, 16000.0).empty());
    EXPECT_EQ (onsetEnvelope (std::vector<float> (1024, 0.0f), 16000.0).size(), 1u);

    auto x = silence (3.0, rate);
    for (double t : { 0.5, 1.25, 2.0 })
        addVoice (x, rate, t, 0.4, 300.0, 0.2, 0.002);
    const auto o = onsetEnvelope (x, rate);
    // One value every 10 ms would make 300 for 3 s. The count is a few lower because a frame that
    // would run past the end is left out.
    ASSERT_NEAR ((double) o.size(), 300.0 - 6.0, 2.0);
    // The envelope is scaled to its own maximum, so the limits below are shares of the strongest
    // attack.
    EXPECT_NEAR (*std::max_element (o.begin(), o.end()), 1.0, 1.0e-9);
    for (double t : { 0.5, 1.25, 2.0 })
    {
        const auto i = (size_t) std::lround (t * 100.0);
        // Searches from 30 ms before the note's start to 30 ms after it; the end iterator is
        // exclusive, hence the 4.
        const auto top = std::max_element (o.begin() + (long) i - 3, o.begin() + (long) i + 4);
        EXPECT_GT (*top, 0.5) << t;
    }
    EXPECT_LT (o[100], 0.05) << "nothing starts in the middle of a held note";
}

TEST (VocalReading, AutocorrelationPeaksAtThePeriod)
{
    std::vector<double> x (400);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i % 25 == 0 ? 1.0 : 0.0;
    const auto r = autocorrelation (x);
    ASSERT_EQ (r.size(), x.size());
    // Lag 0 is scaled to 1, so the other values read as shares of a perfect match.
    EXPECT_NEAR (r[0], 1.0, 1.0e-6);
    EXPECT_GT (r[25], 0.8);
    // At lag 12 no spike meets another. The input has no negative values, so a result below zero
    // shows that the mean, 0.04 here, is taken out first.
    EXPECT_LT (r[12], 0.0);
    EXPECT_TRUE (autocorrelation ({}).empty());
}

TEST (VocalReading, BarRepeatNeedsEnoughOfAVaryingCurve)
{
    EXPECT_EQ (barRepeatScore (std::vector<double> (199, 0.5), 120.0), 0.0);
    EXPECT_EQ (barRepeatScore (std::vector<double> (1000, 0.5), 120.0), 0.0) << "constant";
    // 0.5 adds up exactly, but the mean of 1000 copies of this value may differ from it in the
    // last digits. A check for a variance of exactly zero could then let the flat curve through
    // and score rounding noise as a repeat.
    EXPECT_EQ (barRepeatScore (std::vector<double> (1000, sigmoid (-4.5)), 120.0), 0.0) << "constant, with rounding in its mean";
    std::vector<double> q (1000, 0.0);
    for (size_t i = 0; i < q.size(); i += 100)   // a 1 every 2 s: one bar of 4 at 120 BPM
        q[i] = 1.0;
    EXPECT_EQ (barRepeatScore (q, 0.0), 0.0);
    EXPECT_GT (barRepeatScore (q, 120.0), 0.5);
    // At 100 BPM a bar is 2.4 s or 120 frames, so the curve shifted by a bar puts its spikes, 100
    // frames apart, between each other.
    EXPECT_LT (barRepeatScore (q, 100.0), 0.1);
    // At 5 BPM a bar lasts 48 s, or 2400 frames, and the curve has only 1000.
    EXPECT_EQ (barRepeatScore (q, 5.0), 0.0) << "a bar longer than the curve";
}

TEST (VocalReading, PulseContrastAndPhaseStability)
{
    // 80 beats at 120 BPM, from 0.5 s to 40 s.
    std::vector<double> truth;
    for (int k = 0; k < 80; ++k)
        truth.push_back (0.5 + 0.5 * k);
    const auto p = sigmoid (logitsWithPeaks (41.0, truth, 8.0, -5.0, 0.05));
    EXPECT_GT (pulseContrast (p, 40.5, 0.5, 0.5), 0.5);
    EXPECT_LT (pulseContrast (p, 40.5, 0.5, 0.75), -0.5) << "a grid on the off-beats";
    // A grid that starts only where the curve's measured stretch ends has no beats to compare,
    // which must give 0 and not a division by nothing.
    EXPECT_EQ (pulseContrast (p, 40.5, 0.5, 40.5), 0.0);

    // The first part of the evidence stays empty: the checks below have to get by on the beat
    // probabilities alone.
    const BeatEvidence e { {}, p };
    EXPECT_EQ (phaseStability (e, truth, 0.5), 1.0);
    std::vector<double> late;
    // The lateness is the same for every beat, a fifth of the period. That this gives 0 shows that
    // stability means staying on the curve's peaks, not merely keeping even distances.
    for (auto t : truth)
        late.push_back (t + 0.1);
    EXPECT_EQ (phaseStability (e, late, 0.5), 0.0);
    EXPECT_EQ (phaseStability (e, {}, 0.5), 0.0);
    // Fewer beats than one window of 32 have no stretch to stay on the grid over.
    EXPECT_EQ (phaseStability (e, { truth.begin(), truth.begin() + 31 }, 0.5), 0.0);
    // 32 beats make exactly one window, the smallest input that can score.
    EXPECT_EQ (phaseStability (e, { truth.begin(), truth.begin() + 32 }, 0.5), 1.0);

    // The search starts at 119 BPM, a period of 0.5042 s. That is already outside the tolerance
    // below, so the fit has to move towards 120 to pass.
    const auto fit = refineGrid (e, 40.5, 119.0, 0.015, 21, 32);
    EXPECT_NEAR (fit.period, 0.5, 0.002);
    // The beats lie on multiples of the period, so an offset close to 0 and one close to a whole
    // period describe the same grid. Wrapping puts both next to 0.
    EXPECT_NEAR (wrapPhase (fit.offset, fit.period), 0.0, 0.02);
}

TEST (VocalReading, BeatsOnPeaksCountsTheGridsBeatsThatMeetAPeak)
{
    std::vector<double> clicks;   // 120 BPM from 1 s to 20.5 s
    for (int k = 0; k < 40; ++k)
        clicks.push_back (1.0 + 0.5 * k);
    struct Row { double period, offset, share; const char* what; };
    // The rows bracket how far off a beat may be. A grid 0.03 s away from the clicks counts in
    // full. With a period of 0.375 s the beats after 1.0 s come at 1.375, 1.75 and 2.125 s, each
    // at least 0.125 s from a click and not counted, and the one at 2.5 s meets a click again.
    const Row rows[] = {
        { 0.5, 1.0, 1.0, "the clicks' own grid" },
        { 0.5, 0.03, 1.0, "the same grid a little early, and counted from the first click only" },
        { 1.0, 0.0, 1.0, "half tempo: every beat on a click" },
        { 0.375, 1.0, 0.25, "160 BPM: every fourth beat on a click" },
        { 0.5, 1.25, 0.0, "on the off-beats" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // The tolerance covers the ends of the range: from 1.0 to 20.5 s the 160 BPM grid has 53
        // beats with 14 on a click, which is 0.264 and not 0.25.
        EXPECT_NEAR (beatsOnPeaks (clicks, r.period, r.offset), r.share, 0.02);
    }
    EXPECT_EQ (beatsOnPeaks ({}, 0.5, 0.0), 0.0);
    // A period of 0 would never move a beat loop forward, and comparisons with NaN are false, so
    // neither may reach one unchecked.
    EXPECT_EQ (beatsOnPeaks (clicks, 0.0, 0.0), 0.0);
    EXPECT_EQ (beatsOnPeaks (clicks, 0.5, std::nan ("")), 0.0) << "returns, and counts nothing";
}

TEST (VocalReading, StayingOnTheGridIsNoPulseWithoutContrast)
{
    struct Row { double contrast, stability; bool steady, loose; };
    // The rows sit close to the limits. A contrast of 0.04 is enough whatever the stability, and a
    // stability of 0.6 is enough with a little contrast, while 0.03 with 0.59 misses both. Timing
    // is loose only on a steady grid with low stability and modest contrast: at 0.05 it is, at
    // 0.08 no longer.
    const Row rows[] = {
        { 0.05, 0.3, true, true },     { 0.09, 0.3, true, false },   { 0.03, 0.59, false, false },
        { 0.03, 0.6, true, false },    { 0.04, 0.0, true, true },    { 0.08, 0.59, true, false },
        // A flat beat curve (a voice without a beat) stays on any grid: no contrast, no pulse.
        { 0.0, 1.0, false, false },    { 0.000024, 1.0, false, false }, { -0.01, 1.0, false, false },
        { 0.005, 1.0, true, false },
    };
    for (const auto& r : rows)
    {
        const auto verdict = judgePulse (r.contrast, r.stability);
        EXPECT_EQ (verdict.steady, r.steady) << r.contrast << " " << r.stability;
        EXPECT_EQ (verdict.looseTiming, r.loose) << r.contrast << " " << r.stability;
    }
}

//==============================================================================
TEST (VocalReading, ASungLeadGetsASteadyGridAndItsOne)
{
    const auto lead = sungLead (100.0, 48.0);
    // The last argument is the tempo from the file name; 0 means that there is none.
    const auto g = readVocal (lead.samples, rate, lead.beatLogits, lead.downbeatLogits, 0.0);
    SCOPED_TRACE (allNotes (g));
    EXPECT_EQ (g.type, 1);
    EXPECT_TRUE (g.steady);
    EXPECT_FALSE (g.looseTiming);
    EXPECT_NEAR (g.tempo, 100.0, 0.2);
    // The lead has 79 beats, so 0.98 leaves room for a single miss.
    EXPECT_GE (hitRate (lead.beats, g.beats, 0.03), 0.98);
    EXPECT_EQ (g.beatsPerBar, 4);
    // firstOne is used as an index into beats below, so a grid without beats has to stop the test
    // here.
    ASSERT_GE (g.numBeats(), 4);
    // The 1 is the grid's second beat, at 1.1 s. A reading that simply called the first beat the 1
    // would be 0.6 s off.
    EXPECT_NEAR (g.beats[(size_t) g.firstOne], lead.downbeats.front(), 0.03);
    EXPECT_GT (g.oneVote, 0.5);
    EXPECT_NEAR (g.firstSound, lead.downbeats.front(), 0.05);
    EXPECT_TRUE (hasNote (g, "bar repeat: "));
    EXPECT_TRUE (hasNote (g, "constant grid 10"));
    EXPECT_TRUE (hasNote (g, "the 1: vote "));
}

// A short clip whose beat curve has bumps but not one beat the model marks (every probability under
// a half, its bumps 4.5 over a floor of -5): the contrast a grid finds on those bumps is no pulse. With the same bumps over the
// line, the clip has its beat.
TEST (VocalReading, NoBeatTheModelMarksIsNoSteadyBeat)
{
    auto lead = sungLead (94.0, 7.0);
    for (const auto [top, steady] : { std::pair { 4.5, false }, std::pair { 8.0, true } })
    {
        SCOPED_TRACE (top);
        // Only the beat curve changes between the two rounds. Audio, downbeats and length stay the
        // same, so a different verdict can come from nothing else.
        lead.beatLogits = logitsWithPeaks (lead.seconds, lead.beats, top, -5.0, 0.05);
        const auto g = readVocal (lead.samples, rate, lead.beatLogits, lead.downbeatLogits, 0.0);
        SCOPED_TRACE (allNotes (g));
        EXPECT_EQ (g.steady, steady);
    }
}

TEST (VocalReading, WithoutPhraseStartsTheOneComesFromTheModelAlone)
{
    // Sung on from the first sample to the last: no sound starts after a quiet beat.
    const double w = 0.6, seconds = 40.0;
    auto samples = silence (seconds, rate);
    std::vector<double> beats, ones;
    for (int k = 0; k * w < seconds; ++k)
    {
        beats.push_back (k * w);
        // The 1 is put on the fourth beat, at 1.8 s, so that neither the first beat nor the start
        // of the sound gives the right answer by chance.
        if (k % 4 == 3)
            ones.push_back (k * w);
        // Each note lasts 50 ms into the next one, so the level never drops between them. The
        // changing pitch keeps the notes apart.
        addVoice (samples, rate, k * w, w + 0.05, 200.0 + 15.0 * (k % 5), 0.15, 0.001);
    }
    double first = -1.0;
    // Checks the premise: if a phrase start were found here, the 1 below could have come from it
    // and not from the downbeat curve.
    ASSERT_TRUE (findSoundStarts (samples, rate, w, 1.0, &first).empty());

    const auto g = readVocal (samples, rate, logitsWithPeaks (seconds, beats, 8.0, -5.0, 0.05),
                              logitsWithPeaks (seconds, ones, 7.0, -5.0, 0.05), 0.0);
    SCOPED_TRACE (allNotes (g));
    ASSERT_TRUE (g.steady);
    ASSERT_GE (g.numBeats(), 8);
    EXPECT_NEAR (g.beats[(size_t) g.firstOne], ones.front(), 0.03);
    EXPECT_EQ (g.firstSound, 0.0);
}

TEST (VocalReading, ATempoInTheFileNameWinsWhenItAgrees)
{
    const auto lead = sungLead (100.0, 48.0);
    // 101 is 1 % off the true 100 BPM, inside the 3 % that the fine-tuning may move.
    const auto g = readVocal (lead.samples, rate, lead.beatLogits, lead.downbeatLogits, 101.0);
    SCOPED_TRACE (allNotes (g));
    EXPECT_TRUE (hasNote (g, "tempo from the file name: 101 (fine-tuned within 3 %)"));
    EXPECT_NEAR (g.tempo, 100.0, 0.3) << "fine-tuned onto the vocal";
    EXPECT_GE (hitRate (lead.beats, g.beats, 0.03), 0.98);
}

TEST (VocalReading, ATempoInTheFileNameLosesWhenTheBarRepeatsElsewhere)
{
    const auto lead = sungLead (100.0, 48.0);
    // Neither 70 nor its double 140 comes within 3 % of 100, so neither fine-tuning nor folding
    // can reconcile the name with the vocal.
    const auto g = readVocal (lead.samples, rate, lead.beatLogits, lead.downbeatLogits, 70.0);
    SCOPED_TRACE (allNotes (g));
    EXPECT_TRUE (hasNote (g, "the file name says 70, but the vocal repeats its bar at 100."));
    EXPECT_NEAR (g.tempo, 100.0, 0.2);
}

TEST (VocalReading, AShortVocalIsTooShort)
{
    // Only six beats fit into 4 s, from 0.5 to 3.5 s.
    const auto lead = sungLead (100.0, 4.0);
    const auto g = readVocal (lead.samples, rate, lead.beatLogits, lead.downbeatLogits, 0.0);
    SCOPED_TRACE (allNotes (g));
    EXPECT_FALSE (g.steady);
    EXPECT_EQ (g.notes.back(), "too short");
    EXPECT_LT (g.numBeats(), 8);
}

TEST (VocalReading, EmptyAndTinyInputsGiveAGridWithoutBeats)
{
    struct Row { size_t samples, frames; double sampleRate; const char* what; };
    // Each row lacks something different: all input, enough audio for a frame, or a rate to turn
    // samples into seconds. The last has plenty of samples but no frames, so its length cannot be
    // worked out from either.
    const Row rows[] = {
        { 0, 0, rate, "nothing at all" },
        { 500, 2, rate, "a few samples and two frames" },
        { 44100, 0, 0.0, "no sample rate" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        std::vector<float> samples (r.samples, 0.1f), logits (r.frames, 1.0f);
        const auto g = readVocal (samples, r.sampleRate, logits, logits, 0.0);
        EXPECT_FALSE (g.steady);
        EXPECT_LT (g.numBeats(), 8);
        // Exactly 0 means that no tempo was read, as opposed to a poor guess.
        EXPECT_EQ (g.tempo, 0.0);
    }
}

//==============================================================================
namespace
{
    // Speaks a text with espeak-ng at a speed in words per minute into a WAV file; nothing when
    // espeak-ng is missing.
    std::optional<std::pair<std::vector<float>, double>> speak (const juce::File& folder, const juce::String& text, int speed)
    {
        const auto file = folder.getChildFile ("sentence.wav");
        // Every sentence goes to the same file name. Without the deletion, a run of espeak-ng that
        // writes nothing would leave the previous sentence there to be read as this one.
        file.deleteFile();
        if (! tk::testing::canRunOnLinux ("espeak-ng")
            || ! tk::testing::runOnLinux ({ "espeak-ng", "-v", "en", "-s", juce::String (speed), "-w", file.getFullPathName(), text }).ran)
            return std::nullopt;
        return readMono (file);
    }
}

TEST (VocalReading, ASpokenPassageIsASpeechPlacedByItsFirstWord)
{
    const juce::TemporaryFile folder;
    // TemporaryFile only picks an unused name; the folder itself has to be created.
    ASSERT_TRUE (folder.getFile().createDirectory());

    // Sentences at the speeds and with the pauses of someone telling a story, after a second of
    // room silence.
    const char* sentences[] = {
        "Good evening, and welcome to the programme.",
        "Tonight we look back at a long summer of storms, floods and the odd heat wave.",
        "We asked the people who lived through them what they remember.",
        "First, a farmer from the north tells us how the river came up through his fields in a single night.",
        "It took everything he had to bring the harvest in before the second flood arrived.",
        "Then we visit a small harbour town.",
        "The fishing fleet stayed in port for nine days running, and the cafe on the quay fed half the village.",
        "After the news, we talk to a scientist about why these summers are getting harder to predict.",
        "And what the next ten years might bring.",
    };
    const int speeds[] = { 150, 175, 135, 190, 160, 125, 180, 145, 130 };
    const double pauses[] = { 0.45, 0.8, 0.3, 0.65, 1.1, 0.4, 0.9, 0.55, 0.0 };

    double voiceRate = 0.0;
    std::vector<float> samples;
    double firstWord = -1.0;
    const auto count = std::size (sentences);
    for (size_t round = 0; round < 3; ++round)   // about three minutes, as a short talk runs
    {
        for (size_t i = 0; i < count; ++i)
        {
            // Speeds and pauses move on by different steps in each round, so the repeated text
            // never repeats its timing. The first sentence is spoken at 150 words per minute, then
            // at 160, then at 130.
            auto spoken = speak (folder.getFile(), sentences[i], speeds[(i + 4 * round) % count]);
            if (! spoken.has_value())
                GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
            auto& [voice, r] = *spoken;
            // Runs for the first sentence only, since the second of silence fills samples. The
            // rate is not known before a file has been read.
            if (samples.empty())
            {
                voiceRate = r;
                samples = silence (1.0, voiceRate);
                size_t firstLoud = 0;
                // The file may begin with near-silence, so the first word is taken from the first
                // sample at or above 0.02 and not from the start of the file.
                while (firstLoud < voice.size() && std::abs (voice[firstLoud]) < 0.02f)
                    ++firstLoud;
                firstWord = 1.0 + (double) firstLoud / voiceRate;
            }
            // The sentences are joined sample by sample, so one at another rate would play at the
            // wrong speed and shift all times after it.
            ASSERT_EQ (r, voiceRate);
            samples.insert (samples.end(), voice.begin(), voice.end());
            const auto pause = silence (pauses[(i + 7 * round) % count] + 0.2, voiceRate);
            samples.insert (samples.end(), pause.begin(), pause.end());
        }
    }
    const double seconds = (double) samples.size() / voiceRate;
    ASSERT_GT (seconds, 120.0) << "the passage should run for a few minutes";

    // What a beat model makes of speech: weak, irregular bumps at syllables, none of them sure.
    std::mt19937 gen (11);
    std::exponential_distribution<double> gap (1.0 / 0.33);
    std::uniform_real_distribution<double> height (1.0, 3.5);
    // The highest bump reaches -4 + 3.5 = -0.5, a probability of about 0.38, so no frame gets to a
    // half. The downbeat curve stays flat.
    std::vector<float> beats ((size_t) std::ceil (seconds * 50.0), -4.0f), downbeats (beats.size(), -4.5f);
    // Bumps are at least 0.12 s apart and 0.45 s on average, with no regular spacing to lock on
    // to.
    for (double t = firstWord + gap (gen); t < seconds; t += 0.12 + gap (gen))
    {
        const double h = height (gen);
        for (size_t i = 0; i < beats.size(); ++i)
        {
            const double d = (double) i / 50.0 - t;
            // Takes the larger value instead of adding, so that overlapping bumps cannot build up
            // to a beat the model would be sure of.
            beats[i] = std::max (beats[i], (float) (-4.0 + h * std::exp (-0.5 * d * d / (0.04 * 0.04))));
        }
    }

    const auto g = readVocal (samples, voiceRate, beats, downbeats, 0.0);
    SCOPED_TRACE (allNotes (g));
    EXPECT_EQ (g.type, 2);
    EXPECT_FALSE (g.steady);
    // A constant grid was still tried and noted; the passage is called speech in spite of it, not
    // for want of a grid.
    EXPECT_TRUE (hasNote (g, "constant grid "));
    EXPECT_NEAR (g.firstSound, firstWord, 0.06);
}

//==============================================================================
namespace
{
    // Loops without low end as a producer warps them, heard by the shipped model.
    enum class LoopKind { click, hats, shaker, claps };

    const char* loopName (LoopKind kind)
    {
        switch (kind)
        {
            case LoopKind::click:  return "a 1 kHz click";
            case LoopKind::hats:   return "hi-hats on eighths, the beat accented";
            case LoopKind::shaker: return "a shaker on sixteenths, the beat accented";
            case LoopKind::claps:  return "claps on 2 and 4";
        }
        return "";
    }

    // Noise bursts: a rising edge of attackSeconds, then an exponential decay; white noise
    // differenced twice for hats, once for a shaker and claps (no low end either way).
    void addNoiseHit (std::vector<float>& out, std::mt19937& random, double t, float gain, double attackSeconds,
                      double decayPerSecond, int differences)
    {
        // The generator is passed in and runs on from hit to hit, so no two hits in a loop have
        // the same noise.
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const auto start = (size_t) std::llround (t * rate);
        float a = 0.0f, b = 0.0f;
        // A hit lasts at most 150 ms and is cut at the end of the buffer, which the last beats'
        // later hits can pass.
        for (size_t i = 0; i < (size_t) (0.15 * rate) && start + i < out.size(); ++i)
        {
            const double s = (double) i / rate;
            const float white = noise (random);
            // a and b hold the previous white and once-differenced samples. A difference cancels
            // whatever stays constant, which takes the low end away. Differencing twice can reach
            // 4 where once reaches 2, so the half below brings both to the same peak.
            const float once = white - a, twice = once - b;
            a = white;
            b = once;
            const double envelope = std::min (1.0, s / attackSeconds) * std::exp (-s * decayPerSecond);
            out[start + i] += gain * (float) envelope * (differences == 2 ? 0.5f * twice : once);
        }
    }

    std::vector<float> loop (LoopKind kind, const std::vector<double>& beats, double seconds)
    {
        if (kind == LoopKind::click)
            return tk::testing::clickTrack (beats, seconds, rate, 0.6f);
        std::vector<float> out ((size_t) (seconds * rate), 0.0f);
        std::mt19937 random (9);
        // The beats are evenly spaced, so the first gap gives the length of all. With fewer than
        // two beats it falls back to 0.5 s.
        const double w = beats.size() > 1 ? beats[1] - beats[0] : 0.5;
        for (size_t k = 0; k < beats.size(); ++k)
        {
            const double t = beats[k];
            switch (kind)
            {
                case LoopKind::hats:
                    addNoiseHit (out, random, t, 0.6f, 0.0005, 60.0, 2);
                    addNoiseHit (out, random, t + w / 2, 0.3f, 0.0005, 60.0, 2);
                    break;
                case LoopKind::shaker:
                    for (int j = 0; j < 4; ++j)
                        addNoiseHit (out, random, t + j * w / 4, j == 0 ? 0.6f : j == 2 ? 0.35f : 0.2f, 0.01, 45.0, 1);
                    break;
                case LoopKind::claps:
                    // k counts from 0, so the odd ones are beats 2 and 4. Each clap is three
                    // bursts 9 ms apart.
                    if (k % 2 == 1)
                        for (double lag : { 0.0, 0.009, 0.018 })
                            addNoiseHit (out, random, t + lag, 0.5f, 0.001, 30.0, 1);
                    break;
                case LoopKind::click:
                    break;
            }
        }
        return out;
    }

    // Loaded on the first call and kept for the later tests. A model that failed to load is
    // returned as well, so callers check isLoaded first.
    const BeatModel& shippedModel()
    {
        static BeatModel model (juce::File (TIKLO_SOURCE_DIR).getChildFile ("resources/model").getChildFile (modelFileName)
                                    .getFullPathName().toStdString());
        return model;
    }
}

TEST (VocalReading, ALoopWithoutLowEndKeepsThePulseTheModelHears)
{
    ASSERT_TRUE (shippedModel().isLoaded()) << shippedModel().errorText();
    // Where every bar sounds alike and the loop starts with its first beat, nothing but that start
    // tells one bar position from another: the 1 is there, under a hiss that never lets the
    // level fall quiet as well.
    struct Row { LoopKind kind; double bpm; bool oneAtTheStart = false; float hiss = 0.0f; };
    const Row rows[] = {
        { LoopKind::click, 100.0, true },  { LoopKind::click, 120.0 },  { LoopKind::click, 140.0, true },
        { LoopKind::click, 84.0 },
        { LoopKind::hats, 120.0, true },   { LoopKind::hats, 126.0 },   { LoopKind::hats, 174.0 },
        { LoopKind::shaker, 100.0 },       { LoopKind::shaker, 120.0, true },
        { LoopKind::claps, 96.0 },         { LoopKind::claps, 128.0 },
        { LoopKind::hats, 100.0, true, 0.03f }, { LoopKind::shaker, 120.0, true, 0.03f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (loopName (r.kind)) + " at " + std::to_string ((int) r.bpm) + " BPM"
                      + (r.hiss > 0.0f ? ", under a hiss" : ""));
        const double seconds = 30.0;
        const auto beats = tk::testing::steadyBeats (r.bpm, 0.3, seconds);
        auto audio = loop (r.kind, beats, seconds);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float previous = 0.0f;
        for (auto& x : audio)
        {
            // With no hiss in the row this is 0 and leaves the loop as it is.
            const float white = r.hiss * noise (random);
            x += white - previous;   // differenced: no low end
            previous = white;
        }
        const auto [beat, downbeat] = runBeatModel (shippedModel(), audio.data(), (int) audio.size(), rate, {});
        const auto g = readVocal (audio, rate, beat, downbeat, 0.0);
        SCOPED_TRACE (allNotes (g));

        // Its own tempo, or its double where the reading folds a slow tempo into 90 .. 180 BPM.
        EXPECT_NEAR (g.tempo, foldTempo (r.bpm), 0.01 * r.bpm);
        EXPECT_TRUE (g.steady);
        EXPECT_EQ (g.type, 1);
        std::vector<double> settled;   // the model's first bars may settle in
        for (double t : beats)
            if (t >= 2.0)
                settled.push_back (t);
        EXPECT_GE (hitRate (settled, g.beats, 0.05), 0.95);
        // Guards the index into beats, as a failed EXPECT above does not end the test.
        if (r.oneAtTheStart && g.beats.size() > (size_t) g.firstOne)
        {
            const double bar = 4.0 * 60.0 / g.tempo;
            // The distance from the loop's first beat to the nearest bar line, whichever bar
            // firstOne is in. At 120 BPM a bar is 2 s: a 1 at 2.28 s is 1.98 s after 0.3 s, plus 1
            // is 2.98, the remainder 0.98, minus 1 is -0.02. Without the half bar, a slightly
            // early 1 would look almost a whole bar late.
            EXPECT_NEAR (std::fmod (g.beats[(size_t) g.firstOne] - beats.front() + bar / 2.0, bar) - bar / 2.0, 0.0, 0.05);
        }
    }
}

TEST (VocalReading, ASentenceOfAFewSecondsIsASpeech)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    ASSERT_TRUE (shippedModel().isLoaded()) << shippedModel().errorText();
    struct Row { const char* voice; int speed; };
    for (const auto& r : { Row { "en", 160 }, Row { "en-us", 175 }, Row { "de", 150 } })
    {
        SCOPED_TRACE (r.voice);
        const auto file = folder.getFile().getChildFile ("sentence.wav");
        if (! tk::testing::canRunOnLinux ("espeak-ng")
            || ! tk::testing::runOnLinux ({ "espeak-ng", "-v", r.voice, "-s", juce::String (r.speed), "-w", file.getFullPathName(),
                                            "Good evening and welcome. Tonight we look back at a long summer of storms and floods, and the odd heat wave." }).ran)
            GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
        auto spoken = readMono (file);
        ASSERT_TRUE (spoken.has_value());
        auto& [voice, voiceRate] = *spoken;
        // Cuts the speech to 7 s at most. The min matters because resize would pad a shorter
        // recording with silence.
        voice.resize (std::min (voice.size(), (size_t) (7.0 * voiceRate)));
        ASSERT_GT ((double) voice.size(), 5.0 * voiceRate) << "a few seconds of speech";
        // Unlike the long passage above, this one is judged on the model's own curves for the
        // voice.
        const auto [beat, downbeat] = runBeatModel (shippedModel(), voice.data(), (int) voice.size(), voiceRate, {});
        const auto g = readVocal (voice, voiceRate, beat, downbeat, 0.0);
        SCOPED_TRACE (allNotes (g));
        EXPECT_EQ (g.type, 2);
        EXPECT_FALSE (g.steady);
    }
}
