# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers (the
# POSIX thread model, for std::thread and std::mutex). The libraries built by
# scripts/windows-deps.sh are found in MORVANE_WINDOWS_DEPS, static ones only:
# the programs need no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT MORVANE_WINDOWS_DEPS AND DEFINED ENV{MORVANE_WINDOWS_DEPS})
  set(MORVANE_WINDOWS_DEPS $ENV{MORVANE_WINDOWS_DEPS})
endif()
# try_compile runs in projects of its own: hand the folder on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVANE_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${MORVANE_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${MORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# mingw's own zlib package also brings an import library; static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
