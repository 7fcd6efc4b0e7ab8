# The Linux engine: the client of a private LibreOffice (engine/libreoffice/) in the
# program, and the component that runs inside LibreOffice (engine/libreoffice/component/).
include(${CMAKE_CURRENT_LIST_DIR}/uno.cmake)
target_sources(xlconv_native PRIVATE
  ${XLCONV_READERS}
  engine/libreoffice/application.cpp
  engine/libreoffice/component_library.cpp
  engine/libreoffice/engine_losses.cpp
  engine/libreoffice/engine_messages.cpp
  engine/libreoffice/first_start.cpp
  engine/libreoffice/memory_watch.cpp
  engine/libreoffice/process.cpp
  engine/libreoffice/profile.cpp
  engine/libreoffice/sheet_memory.cpp
  engine/libreoffice/text_import.cpp)
target_link_libraries(xlconv_native PUBLIC uno_sdk)
if(XLCONV_SANITIZE)
  # UNO's bridge builds its proxies' vtables at run time; the vptr check cannot tell them.
  set_source_files_properties(engine/libreoffice/application.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()

# The program's component inside the engine: the steps of a conversion run where the
# document lives. The engine loads it into its own process, so it takes the warnings but
# never the sanitizers (their runtime is not in the engine), and exports only the loader's
# entry points.
add_library(xlconv_engine_job MODULE
  ${XLCONV_READERS}
  engine/libreoffice/component/default_font.cpp
  engine/libreoffice/component/documents.cpp
  engine/libreoffice/component/formula_cells.cpp
  engine/libreoffice/component/grid_check.cpp
  engine/libreoffice/component/job.cpp
  engine/libreoffice/component/package_parts.cpp
  engine/libreoffice/component/password_guard.cpp
  engine/libreoffice/component/pivot_cells.cpp
  engine/libreoffice/component/reentry.cpp
  engine/libreoffice/component/stored_results.cpp
  engine/libreoffice/component/script_fonts.cpp
  engine/libreoffice/component/view_settings.cpp
  engine/libreoffice/component/workbook_fidelity.cpp
  engine/failure_texts.cpp
  engine/target_formats.cpp)
set_target_properties(xlconv_engine_job PROPERTIES
  PREFIX "" OUTPUT_NAME xlconv-engine-job LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(xlconv_engine_job PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(xlconv_engine_job PRIVATE xlconv_warnings uno_sdk)
target_link_options(xlconv_engine_job PRIVATE -Wl,--no-undefined)
# The program carries the built library in itself and writes it into each engine profile.
set(XLCONV_ENGINE_JOB_FILE ${CMAKE_BINARY_DIR}/xlconv-engine-job.so)
set_source_files_properties(engine/libreoffice/component_library.cpp PROPERTIES
  COMPILE_DEFINITIONS XLCONV_ENGINE_JOB_FILE="${XLCONV_ENGINE_JOB_FILE}"
  OBJECT_DEPENDS ${XLCONV_ENGINE_JOB_FILE})
add_dependencies(xlconv_native xlconv_engine_job)
