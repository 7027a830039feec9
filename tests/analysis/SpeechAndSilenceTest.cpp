// Real speech and real silence through the whole analysis with the shipped beat model: voices made
// by espeak-ng at run time come out as speeches placed by their first word, and files with nothing
// above the noise floor are refused with a text that says so. A rap a cappella reads the same
// whatever its level and whether it comes as a WAV or a low-rate MP3.

#include "analysis/AnalyseFile.h"
#include "analysis/BeatModel.h"
#include "support/AudioFixtures.h"
#include "support/LinuxHost.h"
#include "support/ScratchFolder.h"
#include "support/VoiceFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace tk;
using tk::testing::ScratchFolder;

namespace
{
// One model for both tests, loaded on the first call; the tests assert isLoaded() before they
// analyse anything with it.
const BeatModel& shippedModel()
{
    static BeatModel model (juce::File (TIKLO_SOURCE_DIR).getChildFile ("resources/model").getChildFile (modelFileName)
                                .getFullPathName().toStdString());
    return model;
}

const char* const minutes =
    "The committee met on a grey morning to discuss the budget for the coming year. Several members "
    "raised concerns about the cost of repairs to the old bridge, while others argued that the library "
    "needed new books and longer opening hours. After a long debate, the chair proposed a compromise "
    "that would spread the spending over three years.";

// Holds umlauts and an sz, so it has to go through juce::String::fromUTF8; the plain constructor
// is meant for ASCII text such as the English passage.
const char* const protokoll =
    "Der Ausschuss traf sich an einem grauen Morgen, um den Haushalt für das kommende Jahr zu besprechen. "
    "Mehrere Mitglieder äußerten Bedenken wegen der Kosten für die Reparatur der alten Brücke, während "
    "andere meinten, die Bibliothek brauche neue Bücher und längere Öffnungszeiten.";

/** Speaks the text with an espeak-ng voice into a WAV file; false when espeak-ng failed. */
bool speak (const juce::String& voice, const juce::String& text, const juce::File& out)
{
    const auto run = tk::testing::runOnLinux ({ "espeak-ng", "-v", voice, "-w", out.getFullPathName(), text });
    return run.ran && run.exitCode == 0 && out.getSize() > 44;
}

/** Adds a quiet room tone under a file's sound: brown noise (most of its energy below 120 Hz)
    at about -50 dBFS. */
bool addRoomTone (const juce::File& file)
{
    auto read = tk::testing::readMono (file);
    if (! read)
        return false;
    // A reference into the optional, so the samples changed below are the same ones that are
    // written back over the file.
    auto& [x, rate] = *read;
    std::mt19937 random (3);
    std::normal_distribution<double> step (0.0, 1.0);
    double brown = 0.0;
    for (auto& v : x)
    {
        // Each step keeps 99.8 % of the last value before adding a little noise. Without that
        // slight pull towards zero the sum would wander further the longer the file is, and the
        // tone would have no steady level.
        brown = 0.998 * brown + 0.02 * step (random);
        v += (float) (0.003 * brown);
    }
    return tk::testing::writeWav (file, x, rate);
}

/** The first time the file's 10-ms level rises above a tenth of its loudest. */
double firstLoudBlock (const juce::File& file)
{
    const auto read = tk::testing::readMono (file);
    const auto& [x, rate] = *read;
    // Rounded down: at 22050 Hz a block is 220 samples instead of 220.5, so the times returned
    // below run late by about 2 ms for each second, far inside the tolerance of the caller.
    const auto block = (size_t) (rate / 100.0);
    std::vector<double> levels;
    // An incomplete block at the end is left out, so each level is averaged over the same number
    // of samples.
    for (size_t start = 0; start + block <= x.size(); start += block)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + block; ++i)
            sum += (double) x[i] * (double) x[i];
        levels.push_back (std::sqrt (sum / (double) block));
    }
    const double top = *std::max_element (levels.begin(), levels.end());
    for (size_t k = 0; k < levels.size(); ++k)
        if (levels[k] > 0.1 * top)
            return (double) k / 100.0;
    return 0.0;
}
} // namespace

TEST (SpeechAndSilence, SpokenVoicesAreSpeechesPlacedByTheirFirstWord)
{
    if (! tk::testing::canRunOnLinux ("espeak-ng"))
        GTEST_SKIP() << "espeak-ng is not installed: no voices to test with";
    ASSERT_TRUE (shippedModel().isLoaded());

    struct Case { const char* name; const char* voice; juce::String text; bool roomTone; };
    const Case cases[] = {
        { "English, male", "en", minutes, false },
        { "English, female", "en+f3", minutes, false },
        { "German, male", "de", juce::String::fromUTF8 (protokoll), false },
        { "German, female", "de+f3", juce::String::fromUTF8 (protokoll), false },
        { "English, female, over a quiet room tone", "en+f3", minutes, true },
        { "English, male, a minute long", "en", juce::String (minutes) + " " + minutes + " " + minutes, false },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (juce::String (c.name).replaceCharacters (", ", "__") + ".wav");
        ASSERT_TRUE (speak (c.voice, c.text, file));
        if (c.roomTone)
        {
            ASSERT_TRUE (addRoomTone (file));
        }

        const auto a = analyseFile (file.getFullPathName(), {}, shippedModel());
        std::string notes;
        for (const auto& n : a.grid.notes)
            notes += "\n  " + n;
        EXPECT_TRUE (a.error.isEmpty()) << a.error << notes;
        EXPECT_EQ (a.grid.type, 2) << "not a speech:" << notes;
        EXPECT_GE (a.grid.beats.size(), 2u) << notes;
        EXPECT_FALSE (a.hasGrid()) << "a speech is never warped";
        EXPECT_NEAR (a.grid.firstSound, firstLoudBlock (file), 0.3) << notes;
    }
}

TEST (SpeechAndSilence, NothingAboveTheNoiseFloorIsRefusedAsSilent)
{
    ASSERT_TRUE (shippedModel().isLoaded());
    constexpr double rate = 44100.0;
    const auto seconds = 20.0;

    struct Case { const char* name; float level; bool whiteNoise; };
    const Case cases[] = {
        { "true silence", 0.0f, false },
        { "silence with 1-bit dither", 1.0f / 32768.0f, false },
        { "white noise at -86 dBFS", std::pow (10.0f, -86.0f / 20.0f), true },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x ((size_t) (seconds * rate), 0.0f);
        // Seeded again for each case, so a case gives the same file whatever runs before it.
        std::mt19937 random (17);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::normal_distribution<float> normal (0.0f, 1.0f);
        for (auto& v : x)
            v = c.whiteNoise ? c.level * normal (random) : c.level * (uniform (random) + uniform (random));
        const auto file = scratch.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (tk::testing::writeWav (file, x, rate));

        const auto a = analyseFile (file.getFullPathName(), {}, shippedModel());
        // The whole text is compared, so a refusal for another reason, such as an unreadable file,
        // does not pass.
        EXPECT_EQ (a.error, "This file is silent: nothing in it rises above the noise floor.");
        EXPECT_TRUE (a.grid.beats.empty()) << a.grid.beats.size() << " beats at " << a.grid.tempo << " BPM";
    }
}

namespace
{
/** A rap a cappella at 90 BPM made from espeak-ng words: a syllable on three of every four
    sixteenths, the one on the beat louder and higher, a breath at the end of every fourth bar;
    high-passed by sox so that nothing lies below 120 Hz, peaking at -1 dBFS. False when
    espeak-ng or sox failed. */
bool makeRap (const ScratchFolder& scratch, const juce::File& out)
{
    const juce::StringArray words = juce::StringArray::fromTokens (
        "yo check the mic one two we roll through the night and we keep it tight got the beat in the street "
        "and we never stop the flow goes on and on till the break of dawn", false);
    constexpr double rate = 22050.0;
    constexpr size_t sixteenth = 3675;   // 60 / 90 / 4 s
    constexpr size_t syllable = 3000, fade = 800;
    constexpr size_t bars = 30;

    // A word spoken at a low pitch, or at a high one for the beats, from its first sound on.
    std::map<std::pair<juce::String, bool>, std::vector<float>> spoken;
    const auto say = [&] (const juce::String& word, bool high) -> const std::vector<float>*
    {
        auto& cut = spoken[{ word, high }];
        if (! cut.empty())
            return &cut;
        const auto file = scratch.file ("word.wav"), syllableFile = scratch.file ("syllable.wav");
        const auto run = tk::testing::runOnLinux ({ "espeak-ng", "-v", "en", "-s", "320", "-p", high ? "70" : "40",
                                                    "-w", file.getFullPathName(), word });
        const auto trim = tk::testing::runOnLinux ({ "sox", file.getFullPathName(), syllableFile.getFullPathName(),
                                                     "silence", "1", "0.005", "1%", "trim", "0", juce::String (syllable) + "s",
                                                     "fade", "0", juce::String (syllable) + "s", juce::String (fade) + "s" });
        auto read = run.ran && run.exitCode == 0 && trim.ran && trim.exitCode == 0 ? tk::testing::readMono (syllableFile)
                                                                                   : std::nullopt;
        if (! read || read->second != rate)
            return nullptr;
        cut = read->first;
        cut.resize (syllable, 0.0f);
        return &cut;
    };

    std::vector<float> dry (bars * 16 * sixteenth, 0.0f);
    for (size_t bar = 0; bar < bars; ++bar)
        for (size_t e = 0; e < 16; ++e)
        {
            if (e % 4 == 3 || (bar % 4 == 3 && e >= 12))
                continue;
            const bool onBeat = e % 4 == 0;
            const auto* word = say (words[(int) ((bar * 16 + e) % (size_t) words.size())], onBeat);
            if (word == nullptr)
                return false;
            const float gain = onBeat ? 1.0f : 0.355f;   // -9 dB between the beats
            const size_t at = (bar * 16 + e) * sixteenth;
            for (size_t i = 0; i < word->size(); ++i)
                dry[at + i] += gain * (*word)[i];
        }
    const auto dryFile = scratch.file ("dry.wav");
    if (! tk::testing::writeMono (dryFile, dry, rate))
        return false;
    const auto run = tk::testing::runOnLinux ({ "sox", dryFile.getFullPathName(), out.getFullPathName(),
                                                "highpass", "180", "highpass", "180", "norm", "-1" });
    return run.ran && run.exitCode == 0 && out.existsAsFile();
}
} // namespace

TEST (SpeechAndSilence, ARapReadsTheSameAtAnyLevelAndFromALowRateMp3)
{
    if (! tk::testing::canRunOnLinux ("espeak-ng") || ! tk::testing::canRunOnLinux ("sox"))
        GTEST_SKIP() << "espeak-ng or sox is not installed: no rap to test with";
    ASSERT_TRUE (shippedModel().isLoaded());

    ScratchFolder scratch;
    const auto rap = scratch.file ("rap.wav");
    ASSERT_TRUE (makeRap (scratch, rap));

    // The same rap turned down, as a WAV and as a 22 kHz mono 64 kbps MP3.
    struct Row { const char* what; int db; bool mp3; };
    const Row rows[] = {
        { "WAV at -1 dBFS", 0, false },   { "MP3 at -1 dBFS", 0, true },
        { "WAV at -13 dBFS", -12, false }, { "MP3 at -13 dBFS", -12, true },
        { "WAV at -19 dBFS", -18, false }, { "MP3 at -19 dBFS", -18, true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto file = scratch.file (juce::String ("rap ") + juce::String (r.db) + (r.mp3 ? ".mp3" : ".wav"));
        juce::StringArray command { "sox", rap.getFullPathName() };
        if (r.mp3)
            command.addArray ({ "-r", "22050", "-c", "1", "-C", "64" });
        command.addArray ({ file.getFullPathName(), "gain", juce::String (r.db) });
        const auto made = tk::testing::runOnLinux (command);
        ASSERT_TRUE (made.ran && made.exitCode == 0 && file.existsAsFile()) << "sox could not write " << file.getFileName();

        const auto a = analyseFile (file.getFullPathName(), {}, shippedModel());
        std::string notes;
        for (const auto& n : a.grid.notes)
            notes += "\n  " + n;
        EXPECT_TRUE (a.error.isEmpty()) << a.error << notes;
        EXPECT_EQ (a.grid.type, 1) << "not a vocal:" << notes;
        EXPECT_TRUE (a.grid.steady && ! a.grid.looseTiming) << notes;
        EXPECT_NEAR (a.grid.tempo, 90.0, 0.5) << notes;

        // Its beats on the rap's beats (the words start there, or a hair after).
        size_t on = 0, beats = 0;
        for (double t = 2.0; t < 78.0; t += 60.0 / 90.0, ++beats)
        {
            double nearest = 1.0e9;
            for (auto b : a.grid.beats)
                nearest = std::min (nearest, std::abs (b - t));
            on += nearest < 0.07 ? 1 : 0;
        }
        EXPECT_GE ((double) on, 0.9 * (double) beats) << notes;
    }
}
