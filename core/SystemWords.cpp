/*
 * Picks the English sentence that names a given desktop system or its file browser. The sentences
 * are lookup keys that the caller translates; the lookup is exact, so a wording changed here must
 * change in the translation table too or it shows in English. The system is a parameter, so the
 * texts for one system can be had while running on another.
 */
#include "core/SystemWords.h"

namespace tk::systemWords
{

// Returns a string literal: it lives as long as the program and isn't the caller's to free.
const char* followSystemOutput (HostSystem system) noexcept
{
    switch (system)
    {
        case HostSystem::windows:      return "Same as Windows (follows its sound settings)";
        case HostSystem::mac:          return "Same as the Mac (follows its sound settings)";
        case HostSystem::linuxDesktop: return "Same as the system (follows its sound settings)";
    }
    // Reached with a number outside the enum. The switch has no default, which lets a compiler
    // warn when a new system lacks its case.
    return "";
}

const char* outputSwitchesWithSystem (HostSystem system) noexcept
{
    switch (system)
    {
        case HostSystem::windows:      return "When you switch the output on Windows, Tiklo switches with it.";
        case HostSystem::mac:          return "When you switch the output on the Mac, Tiklo switches with it.";
        case HostSystem::linuxDesktop: return "When you switch the output in the system's sound settings, Tiklo switches with it.";
    }
    return "";
}

// The three texts differ just in the file browser, so a change to the shared wording goes into all
// of them.
const char* emptyFile (HostSystem system) noexcept
{
    switch (system)
    {
        case HostSystem::windows:
            return "This file is empty on this computer (0 bytes). If it's in Dropbox it's probably online-only: right-click it in File Explorer > Make available offline, then drop it in again.";
        case HostSystem::mac:
            return "This file is empty on this computer (0 bytes). If it's in Dropbox it's probably online-only: right-click it in Finder > Make available offline, then drop it in again.";
        case HostSystem::linuxDesktop:
            return "This file is empty on this computer (0 bytes). If it's in Dropbox it's probably online-only: right-click it in the file manager > Make available offline, then drop it in again.";
    }
    return "";
}

} // namespace tk::systemWords
