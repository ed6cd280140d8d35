# Cross-build for Windows with Debian's MinGW-w64 (posix threads). The
# preset names the processor in TAVLIN_MINGW_ARCH: i686 for 32-bit Windows,
# x86_64 for 64-bit Windows.
if(NOT TAVLIN_MINGW_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "TAVLIN_MINGW_ARCH must be i686 or x86_64")
endif()
# try_compile projects read this file again and need the setting too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVLIN_MINGW_ARCH)
set(triple ${TAVLIN_MINGW_ARCH}-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAVLIN_MINGW_ARCH})
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
