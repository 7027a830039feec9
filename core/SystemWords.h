#pragma once

namespace tk
{

/** The desktop systems Tiklo is built for; texts that name the system or its file browser depend on it. */
enum class HostSystem
{
    windows,
    mac,
    linuxDesktop   ///< Linux and the other freedesktop systems
};

/** The system this build runs on. */
constexpr HostSystem thisSystem() noexcept
{
   #if defined (_WIN32)
    return HostSystem::windows;
   #elif defined (__APPLE__)
    return HostSystem::mac;
   #else
    return HostSystem::linuxDesktop;
   #endif
}

/** The English keys (for translate) of the texts that name the system. */
namespace systemWords
{
    /** The first entry of the audio output list: play where the system's sound settings say. */
    const char* followSystemOutput (HostSystem) noexcept;
    /** Under the output list while it follows the system. */
    const char* outputSwitchesWithSystem (HostSystem) noexcept;
    /** The failure for a file of 0 bytes (likely an online-only Dropbox file), naming the file browser
        to make it available offline in: File Explorer, Finder, or the file manager. */
    const char* emptyFile (HostSystem) noexcept;
} // namespace systemWords

} // namespace tk
