# The LibreOffice SDK: cppumaker writes the C++ headers of the UNO types the engine uses
# into the build tree at build time; the engine links the SDK's runtime libraries.
set(LO_PROGRAM_DIR /usr/lib/libreoffice/program)
set(LO_SDK_DIR /usr/lib/libreoffice/sdk)
find_program(LO_CPPUMAKER cppumaker PATHS ${LO_SDK_DIR}/bin NO_DEFAULT_PATH)
find_path(LO_INCLUDE_DIR sal/config.h PATHS /usr/include/libreoffice NO_DEFAULT_PATH)
if(NOT LO_CPPUMAKER OR NOT LO_INCLUDE_DIR OR NOT EXISTS ${LO_PROGRAM_DIR}/types/offapi.rdb)
  message(FATAL_ERROR "The LibreOffice SDK is missing: apt-get install libreoffice-dev libreoffice-calc")
endif()

set(UNO_TYPES
  com.sun.star.beans.NamedValue
  com.sun.star.beans.PropertyValue
  com.sun.star.bridge.UnoUrlResolver
  com.sun.star.connection.NoConnectException
  com.sun.star.beans.XMultiPropertySet
  com.sun.star.beans.XPropertySet
  com.sun.star.container.XEnumerationAccess
  com.sun.star.container.XIndexAccess
  com.sun.star.container.XNameAccess
  com.sun.star.container.XNamed
  com.sun.star.awt.FontSlant
  com.sun.star.awt.FontWeight
  com.sun.star.awt.XWindow
  com.sun.star.document.XTypeDetection
  com.sun.star.document.XViewDataSupplier
  com.sun.star.frame.XController
  com.sun.star.frame.XFrame
  com.sun.star.frame.XLayoutManager
  com.sun.star.frame.Desktop
  com.sun.star.io.XInputStream
  com.sun.star.frame.XLoadable
  com.sun.star.frame.XModel
  com.sun.star.frame.XStorable
  com.sun.star.lang.DisposedException
  com.sun.star.lang.IllegalArgumentException
  com.sun.star.lang.XComponent
  com.sun.star.lang.XMultiComponentFactory
  com.sun.star.lang.XMultiServiceFactory
  com.sun.star.lang.XServiceInfo
  com.sun.star.lang.XSingleComponentFactory
  com.sun.star.lang.XTypeProvider
  com.sun.star.sheet.CellFlags
  com.sun.star.sheet.FormulaResult
  com.sun.star.sheet.XCalculatable
  com.sun.star.sheet.XCellFormatRangesSupplier
  com.sun.star.sheet.XCellRangeData
  com.sun.star.sheet.XCellRangeFormula
  com.sun.star.sheet.XCellRangesQuery
  com.sun.star.sheet.XDataPilotTable
  com.sun.star.sheet.XDataPilotTables
  com.sun.star.sheet.XDataPilotTablesSupplier
  com.sun.star.sheet.XNamedRange
  com.sun.star.sheet.XNamedRanges
  com.sun.star.sheet.XSheetAnnotation
  com.sun.star.sheet.XSheetAnnotations
  com.sun.star.sheet.XSheetAnnotationsSupplier
  com.sun.star.sheet.XCellRangeAddressable
  com.sun.star.sheet.XSheetCellRangeContainer
  com.sun.star.sheet.XSheetCellRanges
  com.sun.star.sheet.XSheetOperation
  com.sun.star.sheet.XSpreadsheet
  com.sun.star.sheet.XSpreadsheetDocument
  com.sun.star.sheet.XSpreadsheets
  com.sun.star.sheet.XUniqueCellFormatRangesSupplier
  com.sun.star.style.XStyleFamiliesSupplier
  com.sun.star.table.XCell2
  com.sun.star.table.XCellRange
  com.sun.star.task.PasswordRequest
  com.sun.star.task.XInteractionAbort
  com.sun.star.task.XInteractionHandler
  com.sun.star.task.XInteractionRequest
  com.sun.star.task.XJob
  com.sun.star.text.XTextRange
  com.sun.star.uno.DeploymentException
  com.sun.star.uno.XAggregation
  com.sun.star.uno.XComponentContext
  com.sun.star.uno.XWeak
  com.sun.star.util.XCloseable
  com.sun.star.util.XProtectable)
list(TRANSFORM UNO_TYPES PREPEND -T OUTPUT_VARIABLE UNO_TYPE_ARGS)
set(UNO_HEADER_DIR ${CMAKE_BINARY_DIR}/uno-headers)
add_custom_command(
  OUTPUT ${UNO_HEADER_DIR}/stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${UNO_HEADER_DIR}
  COMMAND ${LO_CPPUMAKER} -O${UNO_HEADER_DIR} ${UNO_TYPE_ARGS}
          ${LO_PROGRAM_DIR}/types.rdb ${LO_PROGRAM_DIR}/types/offapi.rdb
  COMMAND ${CMAKE_COMMAND} -E touch ${UNO_HEADER_DIR}/stamp
  COMMENT "Generating UNO headers"
  VERBATIM)
add_custom_target(uno_headers DEPENDS ${UNO_HEADER_DIR}/stamp)

add_library(uno_sdk INTERFACE)
add_dependencies(uno_sdk uno_headers)
target_compile_definitions(uno_sdk INTERFACE LINUX UNX CPPU_ENV=gcc3)
# The SDK's headers are not ours to keep warning-free.
target_include_directories(uno_sdk SYSTEM INTERFACE ${UNO_HEADER_DIR} ${LO_INCLUDE_DIR})
target_link_directories(uno_sdk INTERFACE ${LO_SDK_DIR}/lib)
target_link_libraries(uno_sdk INTERFACE uno_cppuhelpergcc3 uno_cppu uno_sal)
target_link_options(uno_sdk INTERFACE -Wl,-rpath,${LO_PROGRAM_DIR})
