# The Windows engine: Excel through COM Automation (engine/excel/).
target_sources(xlconv_native PRIVATE
  ${XLCONV_READERS}
  engine/excel/application.cpp
  engine/excel/bounded_creation.cpp
  engine/excel/com_failure.cpp
  engine/excel/dispatch.cpp
  engine/excel/engine_losses.cpp
  engine/excel/excel_process.cpp
  engine/excel/grid_check.cpp
  engine/excel/quit_on_interrupt.cpp
  engine/excel/recalculated_results.cpp
  engine/excel/retrying_message_filter.cpp
  engine/excel/server_processes.cpp
  engine/excel/short_paths.cpp
  engine/excel/source_access.cpp
  engine/excel/start_failure.cpp)
target_link_libraries(xlconv_native PUBLIC ole32 oleaut32 uuid)
