# A 64-bit build of the Windows program, for the Wine tests only: on machines whose kernel
# runs no 32-bit x86 code, 64-bit Wine runs this build of the same sources in place of the
# 32-bit xlconv.exe, which stays the program we ship.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(XLCONV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
