#pragma once

#include "core/Analysis.h"
#include "support/MessageLoop.h"
#include "ui/BatchPanel.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Builders for the batch window tests: warped analyses laid out by hand, an analysis entry that
// tests can hold and release, and a way to let the message loop run until something happened.
namespace tk::testing
{

/** Runs the message loop until done() holds or timeoutMs passed; returns done(). */
inline bool runUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Lets the message loop run for a while (for things that must not happen). */
inline void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A warped analysis with a steady grid: 32 beats at bpm from 0.5 s. */
inline Analysis warpedAnalysis (const juce::String& path, double bpm, int beatsPerBar = 4, int type = 0)
{
    Analysis a;
    a.path = path;
    a.sampleRate = 44100.0;
    a.lengthInSamples = (int64_t) (44100.0 * (0.5 + 33.0 * 60.0 / bpm));
    a.numChannels = 1;
    a.grid.type = type;
    a.grid.tempo = bpm;
    a.grid.beatsPerBar = beatsPerBar;
    for (int i = 0; i < 32; ++i)
        a.grid.beats.push_back (0.5 + i * 60.0 / bpm);
    return a;
}

/** An analysis that failed as analyseFile fails: with this English key, translated now. */
inline Analysis failedAnalysis (const juce::String& path, const juce::String& errorKey)
{
    Analysis a;
    a.path = path;
    a.errorText.key = errorKey;
    a.error = a.errorText.translated();
    return a;
}

/** An analysis entry for the panel that answers from a table (a 120 BPM grid for unknown paths)
    and can be held: while held, every analysis waits, reporting progress 0.5, until released or
    stopped. Safe to call from the batch thread while the test thread changes it. */
struct FakeAnalyser
{
    struct State
    {
        std::mutex mutex;
        std::map<juce::String, Analysis> results;
        juce::StringArray seen;
        std::atomic<bool> held { false };
        std::atomic<int> started { 0 };
        std::atomic<int> finished { 0 };
        std::atomic<int> cancelled { 0 };
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    void set (const juce::String& path, Analysis result)
    {
        const std::lock_guard<std::mutex> guard (state->mutex);
        state->results[path] = std::move (result);
    }

    void hold (bool shouldHold) { state->held = shouldHold; }

    juce::StringArray seen() const
    {
        const std::lock_guard<std::mutex> guard (state->mutex);
        return state->seen;
    }

    BatchPanel::Analyser function() const
    {
        return [s = state] (const juce::String& path, const AnalysisProgress& progress)
        {
            {
                const std::lock_guard<std::mutex> guard (s->mutex);
                s->seen.add (path);
            }
            ++s->started;
            while (s->held)
            {
                if (! progress (0.5, "Listening for the beat"))
                {
                    ++s->cancelled;
                    return failedAnalysis (path, "Cancelled");
                }
                juce::Thread::sleep (2);
            }
            ++s->finished;
            progress (1.0, "Done");
            const std::lock_guard<std::mutex> guard (s->mutex);
            if (const auto it = s->results.find (path); it != s->results.end())
                return it->second;
            return warpedAnalysis (path, 120.0);
        };
    }
};

/** A child of the panel by its component ID, cast to its type; nullptr when missing. */
template <typename ComponentType>
ComponentType* child (juce::Component& parent, const juce::String& id)
{
    return dynamic_cast<ComponentType*> (parent.findChildWithID (id));
}

} // namespace tk::testing
