// Prints how fast the grid analysis runs after the model, on synthetic drum loops with
// activations built around their beats: seconds of analysis per minute of audio, the attack
// search alone, and the peak memory of a 30-minute file.

#include "analysis/Attacks.h"
#include "analysis/BeatAnalysis.h"

#include "../tests/support/GridFixtures.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>

namespace
{
// CPU seconds of this process: the figure for one core, whatever else the machine is doing.
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Starts on construction and runs on after each reading, so a caller can take CPU and wall time
// from one instance in either order.
struct Stopwatch
{
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();

    double wallSeconds() const { return std::chrono::duration<double> (std::chrono::steady_clock::now() - wall).count(); }
    double cpuSecondsUsed() const { return cpuSeconds() - cpu; }
};

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the single division. The figure is the high-water mark
    // of the whole process and doesn't fall when a track is freed.
    return (double) usage.ru_maxrss / 1024.0;
}

struct Input
{
    std::vector<double> beats;
    std::vector<float> samples, beat, downbeat;
};

// Builds audio and matching activations from one list of beats. A drift of 0 gives a steady 120
// BPM; 1.0 gives a glide from 120 to 121.2 BPM.
Input makeTrack (double minutes, double rate, double driftPercent)
{
    using namespace tk::fixtures;
    const double seconds = minutes * 60.0;
    // Two beats a second at 120 BPM, with 1.5 s of the length held back: 5 minutes gives (300 -
    // 1.5) * 2 = 597 beats.
    const int count = (int) ((seconds - 1.5) * 2.0);
    Input in;
    in.beats = driftPercent == 0.0 ? steadyBeats (120.0, count) : glidingBeats (120.0, 120.0 * (1.0 + driftPercent / 100.0), count);
    in.samples = drumTrack (in.beats, seconds, rate);
    addHiss (in.samples);
    // The activations come from a copy shifted by up to 8 ms either way, so their peaks don't sit
    // exactly on the drum hits. in.beats keeps the unshifted times that the audio was made from.
    std::vector<double> model = in.beats;
    for (size_t i = 0; i < model.size(); ++i)
        model[i] += 0.008 * std::sin (1.7 * (double) i);
    in.beat = bumps (model, seconds);
    in.downbeat = downbeatBumps (model, seconds, 4, 1);
    return in;
}
} // namespace

int main()
{
    const double rate = 44100.0;
    for (const double drift : { 0.0, 1.0 })
    {
        const auto in = makeTrack (5.0, rate, drift);
        const Stopwatch whole;
        const auto grid = tk::analyseBeats (in.samples, rate, in.beat, in.downbeat, "");
        // Both clocks are read before printing, so the output isn't counted.
        const double cpu = whole.cpuSecondsUsed(), wall = whole.wallSeconds();
        std::printf ("5-minute %s track: grid analysis %.3f s CPU = %.3f s per minute of audio on one core"
                     " (%.3f s wall; %d beats, %.2f BPM)\n",
                     drift == 0.0 ? "steady" : "drifting", cpu, cpu / 5.0, wall, grid.numBeats(), grid.tempo);

        // This reading includes building the spectrum as well as the first search; the second pass
        // reuses the same spectrum and times the search alone.
        const Stopwatch firstPass;
        tk::AttackSpectrum spectrum (in.samples, rate);
        auto times = in.beats;
        std::vector<bool> found;
        tk::findAttacks (times, spectrum, &found, 0.05, 3.0);
        const double first = firstPass.cpuSecondsUsed();
        const Stopwatch secondPass;
        // Start again from the original beats, so the second pass doesn't depend on what the first
        // left in times.
        times = in.beats;
        tk::findAttacks (times, spectrum, &found, 0.015, 3.0);
        std::printf ("  attack search over every beat: first pass %.3f s CPU, a second pass on the same spectrum %.4f s\n",
                     first, secondPass.cpuSecondsUsed());
    }

    {
        const auto in = makeTrack (30.0, 48000.0, 0.0);
        const Stopwatch whole;
        const auto grid = tk::analyseBeats (in.samples, 48000.0, in.beat, in.downbeat, "");
        const double total = whole.cpuSecondsUsed();
        std::printf ("30-minute track at 48 kHz: %.2f s CPU (%.3f s per minute), %d beats, peak memory %.0f MB (input included)\n",
                     total, total / 30.0, grid.numBeats(), peakMegabytes());
    }
    return 0;
}
