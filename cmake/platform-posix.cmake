# POSIX ports: terminal console, key pause, file system, interrupts, LibreOffice engine.
add_library(xlconv_native STATIC
  platform/console-posix.cpp
  platform/files-posix.cpp
  platform/interrupts-posix.cpp
  platform/native-posix.cpp
  platform/pause-posix.cpp
  platform/spreadsheet-posix.cpp
  platform/terminal-posix.cpp)
find_package(Threads REQUIRED)
target_link_libraries(xlconv_native PUBLIC xlconv_logic Threads::Threads)
