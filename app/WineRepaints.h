#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk
{

/** JUCE 7 on Windows paints what is waiting at each vertical blank, which it learns from DXGI's
    WaitForVBlank. Wine 8.0 answers that call with an error, so under Wine a window draws once and
    then never again. Under Wine this timer paints every window's waiting repaints 60 times a
    second; on Windows itself (and elsewhere) it does nothing. */
class WineRepaints final : private juce::Timer
{
public:
    WineRepaints();
    ~WineRepaints() override;

    /** True when the program runs under Wine (its ntdll has wine_get_version). */
    static bool runningUnderWine();

private:
    void timerCallback() override;
};

} // namespace tk
