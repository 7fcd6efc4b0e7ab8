# Unit tests sit beside the code as *_test.cpp; end-to-end tests drive the built program.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB XLCONV_UNIT_TESTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/*_test.cpp
  ${CMAKE_SOURCE_DIR}/conversion/*_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/*_test.cpp
  ${CMAKE_SOURCE_DIR}/engine/*_test.cpp
  ${CMAKE_SOURCE_DIR}/readers/*_test.cpp
  ${CMAKE_SOURCE_DIR}/engine/libreoffice/*_test.cpp)
if(NOT WIN32)
  list(FILTER XLCONV_UNIT_TESTS EXCLUDE REGEX "-win32_test\\.cpp$")
endif()
add_executable(xlconv_unit_tests ${XLCONV_UNIT_TESTS})
if(XLCONV_SANITIZE AND NOT WIN32)
  target_sources(xlconv_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/sanitizer-suppressions.cpp)
endif()
target_include_directories(xlconv_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(xlconv_unit_tests PRIVATE xlconv_native xlconv_logic GTest::gtest_main)
gtest_discover_tests(xlconv_unit_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TRUE
  PROPERTIES ENVIRONMENT "XLCONV_CORPUS=${CMAKE_SOURCE_DIR}/tests/corpus")

# End-to-end tests: Python unittest modules run by Debian's own interpreter.
file(GLOB XLCONV_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(test_file ${XLCONV_E2E_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME e2e.${test_name}
    COMMAND /usr/bin/python3 -m unittest -v ${test_name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.${test_name} PROPERTIES
    ENVIRONMENT "XLCONV_BIN=$<TARGET_FILE:xlconv>;XLCONV_CORPUS=${CMAKE_SOURCE_DIR}/tests/corpus"
    TIMEOUT 1200)
endforeach()
include(${CMAKE_SOURCE_DIR}/cmake/wine-tests.cmake OPTIONAL)

# The packages a user installs (scripts/package.sh), each checked by a Python module of
# tests/package/ that makes them first.
file(GLOB XLCONV_PACKAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/package/test_*.py)
foreach(test_file ${XLCONV_PACKAGE_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME package.${test_name}
    COMMAND /usr/bin/python3 -m unittest -v ${test_name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/package)
  set_tests_properties(package.${test_name} PROPERTIES
    ENVIRONMENT "XLCONV_BUILD=${CMAKE_BINARY_DIR};XLCONV_VERSION=${PROJECT_VERSION}" TIMEOUT 1200)
endforeach()

# Bounded fuzzing of the pure input code (type line, output naming) with clang's libFuzzer.
find_program(CLANGXX clang++)
if(CLANGXX)
  add_test(NAME fuzz.input_code COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzzers.sh 30)
  # Never beside the Windows program's tests (cmake/wine-tests.cmake), whose bounds on
  # Excel's calls it would stretch; started next after them. Its TIMEOUT leaves room for a
  # busy machine, where the thirteen builds with clang take minutes more.
  set_tests_properties(fuzz.input_code PROPERTIES ENVIRONMENT "FUZZ_OUT=${CMAKE_BINARY_DIR}/fuzz" TIMEOUT 1800
                       RESOURCE_LOCK wine_or_fuzzing COST 900)
else()
  message(WARNING "clang++ not found: the fuzzing test is left out")
endif()
