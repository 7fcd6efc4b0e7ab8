# Windows ports: console, pause, file system, interrupts, Excel through COM Automation.
add_library(xlconv_native STATIC
  platform/com-failure-win32.cpp
  platform/console-win32.cpp
  platform/dispatch-win32.cpp
  platform/files-win32.cpp
  platform/interrupts-win32.cpp
  platform/native-win32.cpp
  platform/pause-win32.cpp
  platform/quit-on-interrupt-win32.cpp
  platform/spreadsheet-win32.cpp
  platform/text-win32.cpp)
# The wide (UTF-16) API everywhere; Windows 7 is the oldest system the program runs on.
target_compile_definitions(xlconv_native PRIVATE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries(xlconv_native PUBLIC xlconv_logic ole32 oleaut32 uuid)
