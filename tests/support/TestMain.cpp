#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "core/DecodedAudio.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
    void setVariable (const char* name, const juce::File& value)
    {
       #if JUCE_WINDOWS
        _putenv_s (name, value.getFullPathName().toRawUTF8());
       #else
        setenv (name, value.getFullPathName().toRawUTF8(), 1);
       #endif
    }
} // namespace

// Every test process gets a home of its own: CTest runs tests in parallel, and the settings file
// and everything else under the home folder must never be shared between them. On Windows the
// settings live under %APPDATA%, which points into the same scratch home.
int main (int argc, char** argv)
{
    // The code under test decodes audio in a child process: this same executable. A test can count
    // or hold its decodes (support/DecodeWatch.h); a held child waits to be killed.
    if (argc > 1 && std::string (argv[1]) == tk::decodeArgument)
    {
        if (const char* log = std::getenv ("TIKLO_TEST_DECODE_LOG"); log != nullptr && juce::File::isAbsolutePath (log))
            juce::File (log).appendText (juce::String (argc > 2 ? argv[2] : "") + "\n");
        if (std::getenv ("TIKLO_TEST_HOLD_DECODES") != nullptr)
        {
            juce::Thread::sleep (600000);
            return tk::decodeExitUnreadable;
        }
    }
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))
        return *code;

   #ifdef SIGPIPE
    // A test's own loopback peers may write to a socket the code under test has already closed.
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    const auto home = juce::File (TIKLO_BINARY_DIR).getChildFile ("test-scratch").getChildFile ("home-" + juce::String ((int) getpid()));
    home.deleteRecursively();
    home.getChildFile (".config").createDirectory();
    setVariable ("HOME", home);
    setVariable ("XDG_CONFIG_HOME", home.getChildFile (".config"));
   #if JUCE_WINDOWS
    home.getChildFile ("AppData").createDirectory();
    setVariable ("APPDATA", home.getChildFile ("AppData"));
   #endif

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
