#pragma once

// Ways for a test to watch the decoding children its process starts (this same executable, see
// tests/support/TestMain.cpp): count them, or hold them so that a decode is surely under way when
// the code under test is asked to stop, on any machine.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace tk::testing
{

inline void setTestVariable (const char* name, const juce::String& value)
{
   #if defined (_WIN32)
    _putenv_s (name, value.toRawUTF8());   // an empty value removes it
   #else
    if (value.isEmpty())
        unsetenv (name);
    else
        setenv (name, value.toRawUTF8(), 1);
   #endif
}

/** While one exists, every decoding child started waits to be killed (at most ten minutes)
    instead of decoding. */
struct HeldDecodes
{
    HeldDecodes() { setTestVariable ("TIKLO_TEST_HOLD_DECODES", "1"); }
    ~HeldDecodes() { setTestVariable ("TIKLO_TEST_HOLD_DECODES", {}); }
    HeldDecodes (const HeldDecodes&) = delete;
    HeldDecodes& operator= (const HeldDecodes&) = delete;
};

/** While one exists, every decoding child started notes its source in a log: count() says how
    many decodes were started. */
struct CountedDecodes
{
    CountedDecodes()
        : log (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tiklo-decodes-" + juce::Uuid().toString() + ".log"))
    {
        setTestVariable ("TIKLO_TEST_DECODE_LOG", log.getFullPathName());
    }

    ~CountedDecodes()
    {
        setTestVariable ("TIKLO_TEST_DECODE_LOG", {});
        log.deleteFile();
    }

    int count() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines.size();
    }

    const juce::File log;

    CountedDecodes (const CountedDecodes&) = delete;
    CountedDecodes& operator= (const CountedDecodes&) = delete;
};

} // namespace tk::testing
