#pragma once

// Stand-in for the language accessor of the shared services until that work is merged; the
// definition returns English. Delete this file (and its .cpp) when core/Translation.h declares it.
namespace tk
{
[[nodiscard]] int getLanguage();
}
