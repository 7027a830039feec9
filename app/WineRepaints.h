#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk
{

/** JUCE 7 on Windows paints what is waiting at each vertical blank, which it learns from DXGI's
    WaitForVBlank. Wine 8.0 answers that call with an error, so under Wine a window draws once and
    then never again; where DXGI makes no factory at all, no display reports a vertical blank. In
    both cases this timer paints every window's waiting repaints 60 times a second; on Windows
    itself with DXGI (and elsewhere) it does nothing.

    On Windows the program also stands in for DXGI's CreateDXGIFactory (WineRepaints.cpp), so that
    a system without a factory gives JUCE one without adapters instead of a null pointer. */
class WineRepaints final : private juce::Timer
{
public:
    WineRepaints();
    ~WineRepaints() override;

    /** True when the program runs under Wine (its ntdll has wine_get_version). */
    static bool runningUnderWine();

    /** False on Windows when DXGI can't make a factory (JUCE then gets one without adapters). */
    static bool systemHasDisplayFactory();

private:
    void timerCallback() override;
};

} // namespace tk
