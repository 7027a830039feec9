#pragma once

// The few POSIX calls the tests use to set their own environment, for the Windows build (MinGW's
// C library has _putenv_s only). Included into every Windows test source by the build.
#if defined (_WIN32)
 #include <cstdlib>

inline int setenv (const char* name, const char* value, int overwrite)
{
    if (overwrite == 0 && std::getenv (name) != nullptr)
        return 0;
    return _putenv_s (name, value);
}

inline int unsetenv (const char* name)
{
    return _putenv_s (name, "");
}
#endif
