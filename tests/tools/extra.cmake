# The reference host and xlsview: the tests use the host library directly and run the program.
if(TARGET test_tools AND TARGET xlshost AND TARGET xlsview)
  target_link_libraries(test_tools PRIVATE xlshost)
  target_include_directories(test_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  # The safe output names of batch mode are checked case by case.
  target_sources(test_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools/xlsview/names.cpp
                 ${CMAKE_SOURCE_DIR}/tools/xlsview/values.cpp)
  add_dependencies(test_tools xlsview xlscfb)
  target_compile_definitions(test_tools PRIVATE XLSVIEW_PATH="$<TARGET_FILE:xlsview>"
                             XLSVIEW_MAN_PATH="${CMAKE_BINARY_DIR}/man/xlsview.1")
  # The Chromium test reads its screenshot with zlib.
  find_package(ZLIB QUIET)
  if(ZLIB_FOUND)
    target_link_libraries(test_tools PRIVATE ZLIB::ZLIB)
    target_compile_definitions(test_tools PRIVATE XLS_HAVE_ZLIB=1)
  else()
    target_compile_definitions(test_tools PRIVATE XLS_HAVE_ZLIB=0)
  endif()
endif()

# The first host example of README.md, built from the README as printed there; the tests run it
# on the bare sample it is written for.
file(READ ${CMAKE_SOURCE_DIR}/README.md XLS_README)
string(FIND "${XLS_README}" "```c\n" XLS_EXAMPLE_AT)
if(TARGET test_tools AND XLS_EXAMPLE_AT GREATER -1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
  math(EXPR XLS_EXAMPLE_AT "${XLS_EXAMPLE_AT} + 5")
  string(SUBSTRING "${XLS_README}" ${XLS_EXAMPLE_AT} -1 XLS_EXAMPLE)
  string(FIND "${XLS_EXAMPLE}" "```" XLS_EXAMPLE_END)
  string(SUBSTRING "${XLS_EXAMPLE}" 0 ${XLS_EXAMPLE_END} XLS_EXAMPLE)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/readme_example.c CONTENT "${XLS_EXAMPLE}"
       @ONLY)
  add_executable(readme_example ${CMAKE_CURRENT_BINARY_DIR}/readme_example.c)
  target_link_libraries(readme_example PRIVATE xlsfilter)
  set_target_properties(readme_example PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  target_compile_options(readme_example PRIVATE -Wall -Wextra -Wpedantic -Werror)
  add_dependencies(test_tools readme_example)
  target_compile_definitions(test_tools PRIVATE
                             XLS_README_EXAMPLE="$<TARGET_FILE:readme_example>")
endif()
