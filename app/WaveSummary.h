#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tk
{

/** The smallest peak a waveform is scaled to (-40 dBFS): quieter files are drawn at their level. */
constexpr float quietestScale = 0.01f;

/** The loaded file reduced to about 400 blocks a second of band peaks and energies. */
struct WaveSummary
{
    double blocksPerSecond = 400.0;
    std::vector<float> lowPeak, midPeak, highPeak;
    float bandPeakMax = 1.0f;
    std::vector<float> peak;
    std::vector<float> lowEnergy, midEnergy, highEnergy;
    float peakMax = 1.0f;

    bool isEmpty() const noexcept { return lowPeak.empty(); }
};

/** One pixel column of the waveform. */
struct WaveColumn
{
    float low = 0.0f, mid = 0.0f, high = 0.0f, level = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
};

void computeWaveSummary (WaveSummary& summary, const std::vector<float>& samples, double sampleRate);
WaveColumn waveColumn (const WaveSummary& summary, double t0, double t1);

void drawWaveform (juce::Graphics& g, const std::vector<WaveColumn>& columns, float x, float centreY,
                   float halfHeight, bool glow, float shadeEndX);

int getWaveformStyle();
void setWaveformStyle (int style);
juce::String waveformStyleText (int style);
bool isRgbStyle (const juce::String& text);

} // namespace tk
