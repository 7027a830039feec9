#pragma once

#include <cstddef>

namespace tk
{

/** True when the JSON text in [data, data + size) (UTF-8) opens more than maxDepth arrays or
    objects inside each other. Brackets inside strings don't count, and strings are read as JUCE's
    JSON parser reads them: in double or single quotes, a backslash escaping the next character.
    Reads the text once, without recursion: the check to make before JUCE's recursive parser sees
    text from outside. */
[[nodiscard]] bool jsonNestsDeeperThan (const char* data, size_t size, int maxDepth) noexcept;

} // namespace tk
