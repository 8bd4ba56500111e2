# The reference host and xlsview: the tests use the host library directly and run the program.
if(TARGET test_tools AND TARGET xlshost AND TARGET xlsview)
  target_link_libraries(test_tools PRIVATE xlshost)
  target_include_directories(test_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  # The safe output names of batch mode are checked case by case.
  target_sources(test_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools/xlsview/names.cpp)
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
