#pragma once

#include <juce_core/juce_core.h>

namespace tk::testing
{

/** What a Linux program run for a test did. */
struct LinuxRun
{
    bool ran = false;       // it started (and, unless run in the background, ended in time)
    int exitCode = -1;
    juce::String output;    // what it wrote to its standard output
};

/** True when runOnLinux can run this program (sox, soxi, espeak-ng): on Linux when it is
    installed, on Windows when the Linux host is there. */
inline bool canRunOnLinux (const juce::String& program)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (program);
    return juce::File (TIKLO_BINARY_DIR).getChildFile ("linux-host").getChildFile ("host.pid").existsAsFile();
   #else
    return juce::File ("/usr/bin/" + program).existsAsFile() || juce::File ("/usr/local/bin/" + program).existsAsFile();
   #endif
}

/** Runs one of the Linux programs the tests make fixtures with or talk to (sox, soxi, espeak-ng,
    the fake Live's fake_live_server.py), named without a folder: on Linux directly; on Windows,
    where the tests run under Wine and can't start a Linux program, through the host that
    tests/support/linux_host.py keeps while the Windows tests run, with the Windows paths among
    the arguments read as the Linux paths Wine maps them to. A background program (Windows only:
    on Linux a test starts and ends its own) is only started. */
inline LinuxRun runOnLinux (const juce::StringArray& command, bool background = false, int timeoutMs = 120000)
{
    LinuxRun run;

   #if JUCE_WINDOWS
    const auto host = juce::File (TIKLO_BINARY_DIR).getChildFile ("linux-host");

    if (! host.getChildFile ("host.pid").existsAsFile())
        return run;

    auto* request = new juce::DynamicObject();
    juce::Array<juce::var> words;
    for (const auto& word : command)
        words.add (word);
    request->setProperty ("command", words);
    request->setProperty ("prefix", juce::SystemStats::getEnvironmentVariable ("WINEPREFIX", {}));
    request->setProperty ("background", background);

    const auto name = juce::Uuid().toString();
    const auto temporary = host.getChildFile (name + ".json.tmp");
    const auto result = host.getChildFile (name + ".result.json");

    if (! temporary.replaceWithText (juce::JSON::toString (juce::var (request)))
        || ! temporary.moveFileTo (host.getChildFile (name + ".json")))
        return run;

    for (int waited = 0; waited < timeoutMs && ! result.existsAsFile(); waited += 20)
        juce::Thread::sleep (20);

    const auto answer = juce::JSON::parse (result.loadFileAsString());
    result.deleteFile();

    if (! answer.isObject())
        return run;

    run.ran = (int) answer["exit"] >= 0;
    run.exitCode = answer["exit"];
    run.output = answer["output"].toString();
   #else
    auto words = command;

    for (const auto* folder : { "/usr/bin/", "/usr/local/bin/" })
        if (! words[0].containsChar ('/') && juce::File (folder + words[0]).existsAsFile())
            words.set (0, folder + words[0]);

    jassert (! background);  // on Linux a test starts and ends its background programs itself
    juce::ignoreUnused (background);
    auto child = std::make_unique<juce::ChildProcess>();

    if (! child->start (words, juce::ChildProcess::wantStdOut))
        return run;

    run.output = child->readAllProcessOutput();
    run.ran = child->waitForProcessToFinish (timeoutMs);
    run.exitCode = run.ran ? (int) child->getExitCode() : -1;
   #endif

    return run;
}

} // namespace tk::testing
