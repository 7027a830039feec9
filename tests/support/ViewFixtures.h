#pragma once

// Grids, waveform summaries and synthesized mouse events for the warp view and overview tests.

#include "app/WaveSummary.h"
#include "core/Analysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tk::viewtesting
{

/** A full-track grid of `count` beats at a steady tempo from `start` seconds, the 1 on beat 0. */
inline Grid steadyGrid (double bpm, int count, double start = 0.5)
{
    Grid grid;
    for (int i = 0; i < count; ++i)
        grid.beats.push_back (start + i * 60.0 / bpm);
    grid.tempo = bpm;
    return grid;
}

/** A grid whose tempo glides from bpmFrom to bpmTo; its nominal tempo is the average. */
inline Grid glidingGrid (double bpmFrom, double bpmTo, int count, double start = 0.5)
{
    Grid grid;
    double t = start;
    for (int i = 0; i < count; ++i)
    {
        grid.beats.push_back (t);
        t += 60.0 / (bpmFrom + (bpmTo - bpmFrom) * i / std::max (count - 1, 1));
    }
    grid.tempo = 0.5 * (bpmFrom + bpmTo);
    return grid;
}

/** The summary of a steady sine, so every column of the file has the same level. */
inline WaveSummary sineSummary (double seconds, double rate = 6000.0)
{
    std::vector<float> samples ((size_t) (seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float) std::sin (2.0 * std::numbers::pi * 300.0 * (double) i / rate);

    WaveSummary summary;
    computeWaveSummary (summary, samples, rate);
    return summary;
}

/** A mouse event on `component` at `position`, pressed at `down`. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::Point<float> down,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, down, now, 1, position != down);
}

/** The mean brightness (0..1) of a rectangle of an image. */
inline float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++count)
            sum += image.getPixelAt (x, y).getBrightness();
    return count > 0 ? (float) (sum / count) : 0.0f;
}

} // namespace tk::viewtesting
