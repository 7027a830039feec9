// The floor under the idle figures of bench/idle_cpu: a JUCE window holding one empty component, at
// rest for 10 s (or the seconds given) after 3 s to settle, on the display it is given. JUCE itself
// keeps a timer per window at the display's refresh rate (its repaints wait for it), so this is what
// any JUCE 7 program takes at rest. Prints its CPU seconds; never fails.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <sys/resource.h>

namespace
{
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1e6
           + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec / 1e6;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    juce::ScopedJuceInitialiser_GUI gui;
    struct Opaque final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } window;
    window.setName ("bare");
    window.setOpaque (true);
    window.setSize (1180, 780);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
    const double before = cpuSeconds(), started = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
    const double used = cpuSeconds() - before, elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::printf ("%.3f %.3f\n", used, elapsed);
    return 0;
}
