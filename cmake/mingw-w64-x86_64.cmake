# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads
# variant, which std::thread needs):
#   cmake --preset windows (make windows)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(JUPO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${JUPO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JUPO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${JUPO_MINGW_TRIPLE}-windres)

# Headers and libraries from the Windows sysroot only; tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${JUPO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
