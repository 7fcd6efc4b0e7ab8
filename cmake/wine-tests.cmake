# The Windows program's tests: built with MinGW-w64 and run under Wine by one script, which
# makes its own prefix and stand-in Excel. Registered only where those tools are installed.
find_program(XLCONV_MINGW_I686 i686-w64-mingw32-g++-posix)
find_program(XLCONV_MINGW_X86_64 x86_64-w64-mingw32-g++-posix)
find_program(XLCONV_WINE wine)

if(XLCONV_MINGW_I686 AND XLCONV_MINGW_X86_64 AND XLCONV_WINE)
  add_test(NAME wine.windows_program
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/run-wine-tests.sh ${CMAKE_BINARY_DIR}/wine)
  # Its cases bound what Excel and Wine take, so it never runs beside the fuzzing, which
  # keeps cores busy for minutes (RESOURCE_LOCK); started first, so that the fuzzing follows
  # it while the rest of the suite runs beside both (COST orders a parallel ctest). Its
  # TIMEOUT leaves room for a machine busy with other work, which stretches it twofold.
  set_tests_properties(wine.windows_program PROPERTIES TIMEOUT 3000 RESOURCE_LOCK wine_or_fuzzing COST 1000)
else()
  message(WARNING "The Windows program's tests are left out: they need i686-w64-mingw32-g++-posix, "
                  "x86_64-w64-mingw32-g++-posix (g++-mingw-w64-i686-posix, g++-mingw-w64-x86-64-posix) "
                  "and wine (wine, wine32:i386, wine64).")
endif()
