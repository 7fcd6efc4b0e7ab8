# The Windows program: 32-bit, built with Debian's MinGW-w64 and linked statically.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(XLCONV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
