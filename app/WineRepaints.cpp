/*
 * Polls the open windows on a timer that starts only where ntdll exports Wine's version function.
 */
#include "app/WineRepaints.h"

namespace tk
{

WineRepaints::WineRepaints()
{
    if (runningUnderWine())
        startTimerHz (60);
}

WineRepaints::~WineRepaints()
{
    stopTimer();
}

bool WineRepaints::runningUnderWine()
{
   #if JUCE_WINDOWS
    juce::DynamicLibrary ntdll;
    return ntdll.open ("ntdll.dll") && ntdll.getFunction ("wine_get_version") != nullptr;
   #else
    return false;
   #endif
}

void WineRepaints::timerCallback()
{
    // Counting down keeps the index usable if painting removes a window; the null check covers the
    // rest.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

} // namespace tk
