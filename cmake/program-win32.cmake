# The Windows program's version resource and application manifest (app/xlconv.rc.in,
# app/xlconv.manifest), compiled by MinGW's windres, and its link map.
enable_language(RC)
set(XLCONV_MANIFEST ${CMAKE_SOURCE_DIR}/app/xlconv.manifest)
configure_file(${CMAKE_SOURCE_DIR}/app/xlconv.rc.in ${CMAKE_BINARY_DIR}/xlconv.rc @ONLY)
target_sources(xlconv PRIVATE ${CMAKE_BINARY_DIR}/xlconv.rc)
# windres reads the manifest itself: a changed manifest must build the resource again.
set_source_files_properties(${CMAKE_BINARY_DIR}/xlconv.rc PROPERTIES OBJECT_DEPENDS ${XLCONV_MANIFEST})
# The map names every library the link takes code from: scripts/package-windows.sh ships
# their licences and refuses a library it has none for.
target_link_options(xlconv PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/xlconv.map)
