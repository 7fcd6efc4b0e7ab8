# What both MinGW-w64 toolchain files share: Debian's compilers of the POSIX thread model for
# XLCONV_MINGW_TRIPLE, and static linking, so the program needs no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${XLCONV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XLCONV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${XLCONV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${XLCONV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
