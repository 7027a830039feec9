#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace tk::testing
{

/** Delivers every message posted so far, and those they post in turn, a few rounds deep: a marker
    posted behind them is waited for, so this holds on a busy machine where a fixed spell of the
    message loop may end before a click or a text change has arrived. Message thread only. */
inline void dispatchPendingMessages (int rounds = 3)
{
    for (int round = 0; round < rounds; ++round)
    {
        auto arrived = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([arrived] { *arrived = true; });
        while (! *arrived)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}

} // namespace tk::testing
