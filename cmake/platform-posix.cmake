# POSIX ports: terminal console, key pause, file system, interrupts, LibreOffice engine.
include(${CMAKE_CURRENT_LIST_DIR}/uno.cmake)
add_library(xlconv_native STATIC
  platform/console-posix.cpp
  platform/engine-process-posix.cpp
  platform/engine-first-start-posix.cpp
  platform/engine-job-library-posix.cpp
  platform/engine-profile-posix.cpp
  platform/files-posix.cpp
  platform/import-filter-posix.cpp
  platform/interrupts-posix.cpp
  platform/native-posix.cpp
  platform/pause-posix.cpp
  platform/spreadsheet-posix.cpp
  platform/terminal-posix.cpp
  platform/watchdog.cpp)
find_package(Threads REQUIRED)
target_link_libraries(xlconv_native PUBLIC xlconv_logic uno_sdk Threads::Threads)
if(XLCONV_SANITIZE)
  # UNO's bridge builds its proxies' vtables at run time; the vptr check cannot tell them.
  set_source_files_properties(platform/spreadsheet-posix.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()

# The program's component inside the engine: the steps of a conversion run where the
# document lives. The engine loads it into its own process, so it is never built with the
# sanitizers (their runtime is not in the engine) and exports only the loader's entry points.
add_library(xlconv_engine_job MODULE
  platform/engine-documents-posix.cpp
  platform/engine-job-posix.cpp
  platform/workbook-fidelity-posix.cpp)
set_target_properties(xlconv_engine_job PROPERTIES
  PREFIX "" OUTPUT_NAME xlconv-engine-job LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(xlconv_engine_job PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(xlconv_engine_job PRIVATE uno_sdk)
target_compile_options(xlconv_engine_job PRIVATE -fno-sanitize=all)
target_link_options(xlconv_engine_job PRIVATE -fno-sanitize=all -Wl,--no-undefined)
# The program carries the built library in itself and writes it into each engine profile.
set(XLCONV_ENGINE_JOB_FILE ${CMAKE_BINARY_DIR}/xlconv-engine-job.so)
set_source_files_properties(platform/engine-job-library-posix.cpp PROPERTIES
  COMPILE_DEFINITIONS XLCONV_ENGINE_JOB_FILE="${XLCONV_ENGINE_JOB_FILE}"
  OBJECT_DEPENDS ${XLCONV_ENGINE_JOB_FILE})
add_dependencies(xlconv_native xlconv_engine_job)
