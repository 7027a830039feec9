/*
 * Finds excessive nesting in one pass, keeping only a depth count and the quote character of the
 * string it is in.
 */
#include "core/JsonDepth.h"

namespace tk
{

bool jsonNestsDeeperThan (const char* data, size_t size, int maxDepth) noexcept
{
    int depth = 0;
    char quote = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = data[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            // Stray closers are ignored at depth 0; a negative count would hide the same number of
            // later openers.
            --depth;
        }
    }

    return false;
}

} // namespace tk
