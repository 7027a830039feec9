# Cross-build for Windows x64 with Debian's MinGW-w64 (posix threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTIKLO_WINDOWS_DEPS=<prefix> ...
# TIKLO_WINDOWS_DEPS is the prefix where scripts/setup-windows installed the libraries built from
# source; pkg-config sees only its .pc files and MinGW's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TIKLO_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TIKLO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIKLO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TIKLO_MINGW}-windres)
set(CMAKE_AR ${TIKLO_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TIKLO_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

set(TIKLO_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows libraries built by scripts/setup-windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TIKLO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TIKLO_MINGW} ${TIKLO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static archives before import libraries, so nothing but ONNX Runtime needs a DLL beside the
# program: executables link libgcc, libstdc++ and winpthread statically.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# pkg-config over the Windows .pc files only, static link lines.
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")
set(PKG_CONFIG_ARGN --static CACHE STRING "")
set(ENV{PKG_CONFIG_LIBDIR} "${TIKLO_WINDOWS_DEPS}/lib/pkgconfig:${TIKLO_WINDOWS_DEPS}/share/pkgconfig:/usr/${TIKLO_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
