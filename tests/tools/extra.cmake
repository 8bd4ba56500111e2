# The reference host and xlsview: the tests use the host library directly and run the program.
if(TARGET test_tools AND TARGET xlshost AND TARGET xlsview)
  target_link_libraries(test_tools PRIVATE xlshost)
  target_include_directories(test_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  add_dependencies(test_tools xlsview xlscfb)
  target_compile_definitions(test_tools PRIVATE XLSVIEW_PATH="$<TARGET_FILE:xlsview>")
endif()
