# The public header is also compiled as C, with the same layout checks.
target_sources(test_abi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/layout_c.c)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/layout_c.c PROPERTIES
  COMPILE_OPTIONS "-std=c11")
