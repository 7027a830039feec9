// How long the main window adds to an analysis: a 5-minute drum track analysed alone, then dropped on a
// real MainComponent in a window (run it under xvfb-run), timed to the installed track, with the
// longest gap between ticks of a 33 ms message-thread timer meanwhile. Prints figures; never fails.

#include "analysis/AnalyseFile.h"
#include "app/MainComponent.h"
#include "core/DecodedAudio.h"

#include <cmath>
#include <cstdio>
#include <dlfcn.h>

namespace
{
double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

juce::File writeClicks (double seconds)
{
    constexpr double rate = 44100.0;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tiklo-bench-" + juce::Uuid().toString() + ".wav");
    juce::AudioBuffer<float> buffer (1, (int) (seconds * rate));
    buffer.clear();
    juce::Random noise (12345);
    int hit = 0;
    for (double t = 0.5; t < seconds - 0.2; t += 0.5, ++hit)   // a kick with a short noise click, the 1 louder
    {
        const float level = hit % 4 == 0 ? 0.5f : 0.25f;
        for (int i = 0; i < (int) (0.15 * rate); ++i)
        {
            float v = 0.8f * std::exp (-i / (0.04f * (float) rate)) * std::sin (2.0f * juce::MathConstants<float>::pi * 55.0f * (float) i / (float) rate);
            if (i < (int) (0.004 * rate))
                v += 0.6f * (noise.nextFloat() * 2.0f - 1.0f) * (1.0f - (float) i / (float) (0.004 * rate));
            buffer.setSample (0, (int) (t * rate) + i, level * v);
        }
    }
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.addSample (0, i, 0.002f * (noise.nextFloat() * 2.0f - 1.0f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

/** A bare X server (xvfb-run) has none of a window manager's atoms, and JUCE writes some of them
    unchecked: make them, on a connection kept open until the program ends. */
void makeWindowManagerAtoms()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr)
        return;
    using Open = void* (*) (const char*);
    using Intern = unsigned long (*) (void*, const char*, int);
    using Flush = int (*) (void*);
    auto* display = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay")) (nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS",
                              "_NET_FRAME_EXTENTS" })
        reinterpret_cast<Intern> (dlsym (x11, "XInternAtom")) (display, name, 0);
    reinterpret_cast<Flush> (dlsym (x11, "XFlush")) (display);
}

/** Counts ticks of a 33 ms timer and keeps the longest gap between two. */
struct TickWatch final : juce::Timer
{
    void timerCallback() override
    {
        const double now = nowSeconds();
        if (last > 0.0)
            longestGap = std::max (longestGap, now - last);
        last = now;
        ++ticks;
    }
    double last = 0.0, longestGap = 0.0;
    int ticks = 0;
};
} // namespace

int main (int argc, char** argv)
{
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))   // the decoding child of the analysis
        return *code;

    makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    const auto noProgress = [] (double, const juce::String&) { return true; };

    const auto warmUp = writeClicks (8.0);
    if (const auto a = tk::analyseFile (warmUp.getFullPathName(), noProgress); a.error.isNotEmpty())
    {
        std::printf ("the analysis fails here: %s\n", a.error.toRawUTF8());
        warmUp.deleteFile();
        return 0;
    }
    warmUp.deleteFile();

    const auto track = writeClicks (300.0);
    const double aloneStart = nowSeconds();
    const auto alone = tk::analyseFile (track.getFullPathName(), noProgress);
    const double aloneSeconds = nowSeconds() - aloneStart;

    tk::WaveSummary summary;
    const double summaryStart = nowSeconds();
    tk::computeWaveSummary (summary, alone.samples, alone.sampleRate);
    const double summarySeconds = nowSeconds() - summaryStart;

    double installedSeconds = 0.0;
    TickWatch watch;
    {
        juce::DocumentWindow window ("Tiklo", juce::Colour (0xff111316), juce::DocumentWindow::allButtons);
        window.setUsingNativeTitleBar (true);
        auto* main = new tk::MainComponent();
        window.setContentOwned (main, true);   // the window owns it
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        watch.startTimer (33);
        const double dropped = nowSeconds();
        main->startAnalysis (track);
        while (main->isAnalysing() && nowSeconds() - dropped < 600.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        installedSeconds = nowSeconds() - dropped;
        watch.stopTimer();
        std::printf ("status line: %s\n", main->getStatusText().toRawUTF8());
    }
    track.deleteFile();

    std::printf ("5-minute track, %d beats\n", alone.grid.numBeats());
    std::printf ("analysis alone:          %.3f s\n", aloneSeconds);
    std::printf ("waveform summary alone:  %.3f s\n", summarySeconds);
    std::printf ("drop to installed track: %.3f s (%+.3f s)\n", installedSeconds, installedSeconds - aloneSeconds);
    std::printf ("33 ms timer meanwhile:   %d ticks, longest gap %.0f ms\n", watch.ticks, watch.longestGap * 1000.0);
    return 0;
}
