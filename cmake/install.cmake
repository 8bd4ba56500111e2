# cmake --install: the filter library, the compound-file module, the public header, a CMake
# package (find_package(XlsFilter) gives XlsFilter::xlsfilter and XlsFilter::xlscfb), a
# pkg-config file (xlsfilter.pc), and xlsview with its man page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(XLS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/XlsFilter)
set(XLS_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS xlsfilter xlscfb EXPORT XlsFilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/xlsfilter.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT XlsFilterTargets NAMESPACE XlsFilter:: DESTINATION ${XLS_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/XlsFilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/XlsFilterConfig.cmake INSTALL_DESTINATION ${XLS_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/XlsFilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/XlsFilterConfig.cmake
              ${CMAKE_BINARY_DIR}/XlsFilterConfigVersion.cmake
        DESTINATION ${XLS_CMAKE_DIR})

# The pkg-config file finds its prefix from where it lies, so that `cmake --install --prefix`
# may put the package anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(XLS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(XLS_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(XLS_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH XLS_PC_UP "/prefix/${XLS_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" XLS_PC_UP "${XLS_PC_UP}")
  set(XLS_PC_PREFIX "\${pcfiledir}/${XLS_PC_UP}")
  set(XLS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(XLS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/xlsfilter.pc.in ${CMAKE_BINARY_DIR}/xlsfilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/xlsfilter.pc DESTINATION ${XLS_PKGCONFIG_DIR})

if(TARGET xlsview)
  # The installed program finds the library in PREFIX/<libdir> (and the host finds the
  # compound-file module there too).
  file(RELATIVE_PATH XLS_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(xlsview PROPERTIES INSTALL_RPATH "$ORIGIN/${XLS_BIN_TO_LIB}")
  install(TARGETS xlsview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The man page, from the program's own --help (plus man/xlsview.h2m) when help2man is here.
  find_program(XLS_HELP2MAN help2man)
  if(XLS_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(XLS_MAN ${CMAKE_BINARY_DIR}/man/xlsview.1)
    add_custom_command(OUTPUT ${XLS_MAN}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              ${XLS_HELP2MAN} --no-info --no-discard-stderr
              --name "view and convert legacy binary spreadsheet workbooks"
              --include ${CMAKE_SOURCE_DIR}/man/xlsview.h2m
              --output ${XLS_MAN} $<TARGET_FILE:xlsview>
      DEPENDS xlsview ${CMAKE_SOURCE_DIR}/man/xlsview.h2m
      COMMENT "Writing the xlsview man page" VERBATIM)
    add_custom_target(xlsview_man ALL DEPENDS ${XLS_MAN})
    install(FILES ${XLS_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man not found: xlsview is installed without its man page")
  endif()
endif()
