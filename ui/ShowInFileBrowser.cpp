#include "ui/ShowInFileBrowser.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <sys/types.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace tk
{

bool startSystemOpener (const juce::String& target)
{
   #if JUCE_LINUX || JUCE_BSD
    // Everything the child needs is made before fork(): after it only async-signal-safe calls.
    const juce::String program ("xdg-open");
    char* const argv[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (target.toRawUTF8()), nullptr };

    // Two forks, so the opener is adopted by init and never lingers as our zombie.
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        if (fork() == 0)
        {
            execvp (argv[0], argv);
            _exit (127);
        }
        _exit (0);
    }
    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
   #else
    juce::ignoreUnused (target);
    return false;
   #endif
}

bool showInFileBrowser (const juce::File& item)
{
    if (item == juce::File() || ! item.exists())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    const auto folder = item.isDirectory() && ! item.getParentDirectory().isDirectory() ? item
                                                                                          : item.getParentDirectory();
    return startSystemOpener (folder.getFullPathName());
   #else
    item.revealToUser();
    return true;
   #endif
}

} // namespace tk
