# POSIX ports: terminal console, key pause, file system, interrupts, the call watchdog, and
# the wiring of the real ports. The engine's sources join this library (engine-libreoffice.cmake).
add_library(xlconv_native STATIC
  app/native-posix.cpp
  platform/console-posix.cpp
  platform/files-posix.cpp
  platform/interrupts-posix.cpp
  platform/pause-posix.cpp
  platform/terminal-posix.cpp
  platform/watchdog.cpp)
find_package(Threads REQUIRED)
target_link_libraries(xlconv_native PUBLIC xlconv_logic Threads::Threads)
