#pragma once

// A main window with a hand-made track installed: a click file on disk and a straight grid on its
// clicks, so edits, the player and the warp view can be checked without running the beat model.

#include "app/MainComponent.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace tk::testing
{

/** Runs the message loop until the condition holds or the time is up. */
inline bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

/** True when windows can open. Without a window manager X reports errors for window hints that
    name missing atoms; Xlib's default handler would end the process, so they are ignored here. */
inline bool prepareDisplay()
{
   #if ! (JUCE_LINUX || JUCE_BSD)
    return true;
   #else
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;
    using Handler = int (*) (void*, void*);
    static const bool handled = []
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        auto* set = x11 != nullptr ? reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")) : nullptr;
        if (set != nullptr)
            set ([] (void*, void*) { return 0; });
        return set != nullptr;
    }();
    return handled;
   #endif
}

/** Closes a message box left on screen (its answer 0) and lets its callback run. */
inline void dismissModal()
{
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
    runMessagesUntil ([] { return false; }, 30);
}

/** An analysis of a 120 BPM click file of `seconds`, its grid on the clicks from 0.5 s, in 4/4. */
inline std::unique_ptr<Analysis> clickAnalysis (const ScratchFolder& scratch, double seconds = 20.0)
{
    constexpr double rate = 44100.0;
    const auto file = scratch.file ("clicks.wav");
    const auto beats = steadyBeats (120.0, 0.5, seconds - 0.25);
    EXPECT_TRUE (writeAudioFile (file, { clickTrack (beats, seconds, rate) }, rate));

    auto analysis = std::make_unique<Analysis>();
    analysis->path = file.getFullPathName();
    analysis->sampleRate = rate;
    analysis->lengthInSamples = (int64_t) (seconds * rate);
    analysis->numChannels = 1;
    analysis->loudness = -14.0f;
    analysis->grid.type = 0;
    analysis->grid.beats = beats;
    analysis->grid.beatsPerBar = 4;
    analysis->grid.firstOne = 0;
    analysis->grid.tempo = 120.0;
    return analysis;
}

} // namespace tk::testing
