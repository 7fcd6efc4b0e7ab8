# POSIX ports: terminal console, key pause, file system, interrupts, LibreOffice engine.
include(${CMAKE_CURRENT_LIST_DIR}/uno.cmake)
add_library(xlconv_native STATIC
  platform/console-posix.cpp
  platform/engine-process-posix.cpp
  platform/engine-first-start-posix.cpp
  platform/engine-profile-posix.cpp
  platform/files-posix.cpp
  platform/import-filter-posix.cpp
  platform/interrupts-posix.cpp
  platform/native-posix.cpp
  platform/pause-posix.cpp
  platform/spreadsheet-posix.cpp
  platform/terminal-posix.cpp
  platform/watchdog.cpp
  platform/workbook-fidelity-posix.cpp)
find_package(Threads REQUIRED)
target_link_libraries(xlconv_native PUBLIC xlconv_logic uno_sdk Threads::Threads)
if(XLCONV_SANITIZE)
  # UNO's bridge builds its proxies' vtables at run time; the vptr check cannot tell them.
  set_source_files_properties(platform/spreadsheet-posix.cpp platform/workbook-fidelity-posix.cpp
    PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
