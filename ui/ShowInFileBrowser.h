#pragma once

#include <juce_core/juce_core.h>

namespace tk
{

/** Shows a file or folder in the system's file browser, selected where the platform can do that.

    On Linux "xdg-open" is started on the item's parent folder (the freedesktop opener can't select
    an item); elsewhere juce::File::revealToUser. Nothing goes through a shell: the path is one
    argument of its own, whatever characters it holds. Returns at once, without waiting for the
    browser. False when there is nothing to show or the browser could not be started.
    Message thread. */
bool showInFileBrowser (const juce::File& item);

/** Hands one target (a folder path or a link) to the desktop's opener, "xdg-open" on Linux, as a
    single argument and without a shell; returns once the opener is on its way. Other platforms
    have their own calls and don't use this. */
bool startSystemOpener (const juce::String& target);

} // namespace tk
