#include "analysis/BeatAnalysis.h"

#include <cmath>

namespace tk
{

// A first reading: the model's beat peaks above 0 and the tempo from their median spacing.
Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::string& name)
{
    juce::ignoreUnused (samples, sampleRate, downbeatActivation, name);
    Grid grid;
    const auto& a = beatActivation;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const bool peak = a[i] > 0.0f && (i == 0 || a[i] > a[i - 1]) && (i + 1 == a.size() || a[i] >= a[i + 1]);
        if (peak && (grid.beats.empty() || i / 50.0 - grid.beats.back() > 0.1))
            grid.beats.push_back ((double) i / 50.0);
    }
    if (grid.beats.size() >= 2)
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < grid.beats.size(); ++i)
            gaps.push_back (grid.beats[i] - grid.beats[i - 1]);
        std::nth_element (gaps.begin(), gaps.begin() + (ptrdiff_t) gaps.size() / 2, gaps.end());
        grid.tempo = 60.0 / gaps[gaps.size() / 2];
    }
    grid.notes.push_back ("a full track");
    return grid;
}

} // namespace tk
