# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, POSIX thread model (the one
# whose C++ runtime has std::thread). Used for the Windows dependencies and for our programs.
#
# GV_WINDOWS_PREFIXES: the folders of the cross-built dependencies (Qt, OpenSSL). Libraries,
# headers and CMake packages are looked for there and in MinGW's own folder only, never among
# the Linux ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(gv_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${gv_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${gv_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${gv_mingw_triplet}-windres)

# Checks that compile a small program run in projects of their own: hand them the prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GV_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${gv_mingw_triplet} ${GV_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
