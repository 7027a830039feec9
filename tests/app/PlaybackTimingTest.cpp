// The player on a running audio device with a real clock: JACK's dummy driver, started by the test.

#include "app/Player.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#if ! JUCE_WINDOWS
 #include <signal.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace tk;

namespace
{
constexpr double rate = 48000.0;

/** Plays the player and keeps the left channel of everything it gave the device. Audio thread:
    no allocation, the room is reserved up front. */
class Recorder final : public juce::AudioSource
{
public:
    explicit Recorder (Player& p) : player (p) { recording.resize ((size_t) (rate * 8.0), 0.0f); }

    void prepareToPlay (int block, double sampleRate) override { player.prepareToPlay (block, sampleRate); }
    void releaseResources() override { player.releaseResources(); }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        player.getNextAudioBlock (info);
        if (! player.isPlaying() && written.load() == 0)
            return;
        const auto* left = info.buffer->getReadPointer (0, info.startSample);
        auto at = written.load();
        for (int i = 0; i < info.numSamples && at < recording.size(); ++i)
            recording[at++] = left[i];
        written = at;
    }

    std::vector<float> recording;
    std::atomic<size_t> written { 0 };

private:
    Player& player;
};

/** A JACK server with the dummy driver, under a name of its own so parallel tests never share one.
    It is ended with SIGTERM and waited for: a killed server stays in JACK's registry of servers,
    and after a handful of those no server starts on the machine any more. */
#if JUCE_WINDOWS
struct DummyJack
{
    // JACK with its dummy driver is the only sound device a test can start by itself; Windows
    // has none of that kind.
    static constexpr const char* missing = "no dummy JACK server on Windows";
    bool started = false;
};
#else
struct DummyJack
{
    static constexpr const char* missing = "jackd is not installed";
    DummyJack()
    {
        name = "tiklo-test-" + juce::String ((int) getpid());
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        if (! juce::File ("/usr/bin/jackd").existsAsFile())
            return;

        std::vector<std::string> args { "/usr/bin/jackd", "-n", name.toStdString(), "-r", "-d", "dummy", "-r", "48000", "-p", "512" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
        started = posix_spawn (&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&quiet);
    }

    ~DummyJack()
    {
        if (! started)
            return;
        ::kill (pid, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 10)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            juce::Thread::sleep (10);
        }
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    juce::String name;
    pid_t pid = -1;
    bool started = false;
};
#endif
} // namespace

TEST (PlaybackTiming, ClicksKeepTheBeatOnARunningDevice)
{
    DummyJack jack;
    if (! jack.started)
        GTEST_SKIP() << DummyJack::missing;

    tk::testing::ScratchFolder scratch;
    Analysis analysis;
    analysis.path = scratch.file ("silence.wav").getFullPathName();
    ASSERT_TRUE (tk::testing::writeMono (juce::File (analysis.path), std::vector<float> ((size_t) (10.0 * rate), 0.0f), rate));
    analysis.sampleRate = rate;
    analysis.lengthInSamples = (int64_t) (10.0 * rate);
    analysis.grid.beats = tk::testing::steadyBeats (120.0, 0.25, 10.0);
    analysis.grid.tempo = 120.0;
    analysis.grid.firstOne = 1;

    Player player;
    Recorder recorder (player);
    juce::AudioSourcePlayer sourcePlayer;
    sourcePlayer.setSource (&recorder);

    juce::AudioDeviceManager devices;
    (void) devices.initialise (0, 2, nullptr, false);
    juce::AudioIODeviceType* jackType = nullptr;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jackType = type;
    ASSERT_NE (jackType, nullptr);
    for (int attempt = 0; attempt < 50; ++attempt)   // the server needs a moment to start
    {
        jackType->scanForDevices();
        if (! jackType->getDeviceNames (false).isEmpty())
            break;
        juce::Thread::sleep (100);
    }
    devices.setCurrentAudioDeviceType ("JACK", true);
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no JACK device";
    EXPECT_EQ (device->getTypeName(), "JACK");
    devices.addAudioCallback (&sourcePlayer);

    ASSERT_TRUE (player.load (analysis));
    player.setPosition (0.0);
    player.start();
    // Played by the device's clock, however busy the machine: 2.5 s of audio handed to the device.
    const auto wanted = (size_t) (2.5 * rate);
    for (int waited = 0; recorder.written.load() < wanted && waited < 60000; waited += 5)
        juce::Thread::sleep (5);
    devices.removeAudioCallback (&sourcePlayer);
    const double played = player.positionSeconds();
    const double heard = (double) recorder.written.load() / rate;
    player.stop();
    sourcePlayer.setSource (nullptr);

    // The position is what the device has been given.
    ASSERT_GE (recorder.written.load(), wanted);
    EXPECT_NEAR (played, heard, 0.02);

    // Every beat sounds once, half a second apart to the sample, the first and every fourth after it louder.
    const auto& r = recorder.recording;
    const auto n = std::min (recorder.written.load(), r.size());
    std::vector<size_t> onsets;
    std::vector<float> peaks;
    for (size_t i = 0; i < n; ++i)
    {
        if (std::abs (r[i]) < 1.0e-6f)
            continue;
        if (onsets.empty() || i - onsets.back() > (size_t) (0.1 * rate))
        {
            onsets.push_back (i);
            peaks.push_back (0.0f);
        }
        peaks.back() = std::max (peaks.back(), std::abs (r[i]));
    }
    ASSERT_GE (onsets.size(), 4u);
    EXPECT_NEAR ((double) onsets.size(), (played - 0.25) / 0.5 + 1.0, 1.0);
    for (size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR ((double) (onsets[k] - onsets[k - 1]), 0.5 * rate, 1.0) << "beat " << k;
    EXPECT_NEAR ((double) onsets[0], 0.25 * rate, 1.0);   // the first beat of the grid, at 0.25 s

    for (size_t k = 0; k < peaks.size(); ++k)
    {
        const bool isOne = (k % 4) == 1;   // beat 1 of the grid is its first 1
        for (size_t j = 0; j < peaks.size(); ++j)
        {
            if (((j % 4) == 1) != isOne)
            {
                EXPECT_EQ (isOne, peaks[k] > peaks[j]) << "beats " << k << " and " << j;
            }
        }
    }
}
