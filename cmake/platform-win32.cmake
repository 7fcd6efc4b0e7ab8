# Windows ports: console, pause, file system, interrupts, and the wiring of the real ports.
# The engine's sources join this library (engine-excel.cmake).
add_library(xlconv_native STATIC
  app/native-win32.cpp
  platform/console-win32.cpp
  platform/files-win32.cpp
  platform/interrupts-win32.cpp
  platform/pause-win32.cpp
  platform/text-win32.cpp
  platform/watchdog.cpp)
# The wide (UTF-16) API everywhere; Windows 7 is the oldest system the program runs on.
target_compile_definitions(xlconv_native PRIVATE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries(xlconv_native PUBLIC xlconv_logic)
