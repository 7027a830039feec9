// Prints how long the vocal and speech reading and the no-drums follower take on five minutes of
// a synthetic sung lead with model-like activations, in seconds per minute of audio.

#include "analysis/NoDrums.h"
#include "analysis/VocalReading.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace
{
    // Runs the work once and returns wall time, not CPU time, so other load on the machine shows
    // in the figure. The work hands back its result through captured references.
    double secondsOf (auto&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
}

int main()
{
    const double rate = 44100.0, seconds = 300.0, period = 0.6;
    std::vector<float> samples ((size_t) (rate * seconds), 0.0f);
    // Activations run at 50 frames a second, 15000 for the 300 s, and rest at -5 between beats.
    std::vector<float> beats ((size_t) (seconds * 50.0), -5.0f), downbeats (beats.size(), -5.0f);

    // One note every 0.6 s is 100 BPM. The last starts at 298.7 s, so its 0.5 s of samples and its
    // activation bump both end inside the buffers.
    for (int k = 0; 0.5 + k * period < seconds - 1.0; ++k)
    {
        const double t = 0.5 + k * period;
        const double pitch = 200.0 + 20.0 * (k % 7);
        for (size_t i = 0; i < (size_t) (0.5 * rate); ++i)
        {
            const double u = (double) i / rate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (2.0 * std::numbers::pi * h * pitch * u) / h;
            // Eight harmonics, each weaker by its number, fade in over 30 ms.
            samples[(size_t) (t * rate) + i] += (float) (0.1 * std::min (1.0, u / 0.03) * v);
        }
        for (int f = -4; f <= 4; ++f)
        {
            // Adding 4 before the cast keeps a negative f from wrapping. The first beat is at
            // frame 25, so its bump covers frames 21 to 29.
            const auto frame = (size_t) std::lround (t * 50.0) + (size_t) (f + 4) - 4;
            // The bump lifts the centre frame from -5 to 3 and the frames four away to about -2.8.
            const float bump = (float) (8.0 * std::exp (-0.5 * f * f / 6.25));
            beats[frame] = std::max (beats[frame], -5.0f + bump);
            if (k % 4 == 1)
                downbeats[frame] = std::max (downbeats[frame], -5.0f + bump);
        }
    }

    const double minutes = seconds / 60.0;
    tk::Grid vocal, follower;
    const double vocalSeconds = secondsOf ([&] { vocal = tk::readVocal (samples, rate, beats, downbeats, 0.0); });
    const double followerSeconds = secondsOf ([&] { follower = tk::followNoDrums (beats, downbeats); });

    std::printf ("vocal reading: %.3f s per minute of audio (%d beats, %.2f BPM)\n",
                 vocalSeconds / minutes, vocal.numBeats(), vocal.tempo);
    std::printf ("no-drums follower: %.3f s per minute of audio (%d beats, %.2f BPM)\n",
                 followerSeconds / minutes, follower.numBeats(), follower.tempo);
    return 0;
}
