#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "core/DecodedAudio.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

// Every test process gets a home of its own: CTest runs tests in parallel, and the settings file
// and everything else under the home folder must never be shared between them.
int main (int argc, char** argv)
{
    // The code under test decodes audio in a child process: this same executable.
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))
        return *code;

    // A test's own loopback peers may write to a socket the code under test has already closed.
    std::signal (SIGPIPE, SIG_IGN);

    const auto home = juce::File (TIKLO_BINARY_DIR).getChildFile ("test-scratch").getChildFile ("home-" + juce::String ((int) getpid()));
    home.deleteRecursively();
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
