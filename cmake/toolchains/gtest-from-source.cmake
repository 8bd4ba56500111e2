# Included right after the top-level project(): builds GoogleTest from /usr/src/googletest with
# this build's flags (-m32, where the installed 64-bit libraries cannot be linked) and points
# find_package(GTest) at those targets.
set(XLS_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if((NOT DEFINED XLS_BUILD_TESTS OR XLS_BUILD_TESTS) AND NOT TARGET GTest::gtest)
  if(NOT EXISTS ${XLS_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${XLS_GTEST_SOURCE_DIR}")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${XLS_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(_xls_gtest_config ${CMAKE_BINARY_DIR}/googletest-config)
  file(WRITE ${_xls_gtest_config}/GTestConfig.cmake
       "# GoogleTest targets come from the source build of this tree.\nset(GTest_FOUND TRUE)\n")
  set(GTest_DIR ${_xls_gtest_config} CACHE PATH "GoogleTest package folder" FORCE)
endif()
