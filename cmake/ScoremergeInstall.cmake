# What `cmake --install` puts into the prefix: the headers under
# include/scoremerge, the shared libraries, the command, the CMake package
# (find_package(scoremerge CONFIG) gives scoremerge::scoremerge, the record
# classes, and scoremerge::files, which reads and writes score files) and
# the pkg-config files scoremerge.pc and scoremerge-files.pc. The tree is relocatable: the package and
# the pkg-config file find the prefix from where they lie, and the binaries
# find the libraries through an $ORIGIN-relative RPATH.
include(CMakePackageConfigHelpers)

set(SCOREMERGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/scoremerge)
set(SCOREMERGE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Geant4 choice is a target of its own in the export set, so that a
# consumer links what the library was built against.
set_target_properties(scoremerge_geant4 PROPERTIES EXPORT_NAME geant4)
set(exported scoremerge scoremerge_geant4)
if(TARGET scoremerge_files)
  list(APPEND exported scoremerge_files)
endif()
if(NOT SCOREMERGE_USES_GEANT4)
  list(APPEND exported g4standin)
  install(DIRECTORY g4standin/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/scoremerge/g4standin
    FILES_MATCHING PATTERN "*.hh")
endif()
install(TARGETS ${exported} EXPORT scoremergeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/scoremerge
  FILES_MATCHING PATTERN "*.hh")
if(TARGET scoremerge_app)
  install(TARGETS scoremerge_app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS plot/scoremerge-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET scoremerge_mpi_app)
  install(TARGETS scoremerge_mpi_app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT scoremergeTargets NAMESPACE scoremerge::
  DESTINATION ${SCOREMERGE_CMAKE_DIR})
configure_package_config_file(cmake/scoremergeConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/scoremergeConfig.cmake
  INSTALL_DESTINATION ${SCOREMERGE_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/scoremergeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/scoremergeConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/scoremergeConfigVersion.cmake
  DESTINATION ${SCOREMERGE_CMAKE_DIR})

# pkg-config: paths relative to the file's own folder where the install
# dirs are relative, so that the file stays right under `--prefix`.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(SCOREMERGE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(SCOREMERGE_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  file(RELATIVE_PATH up /root/${SCOREMERGE_PC_DIR} /root)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(SCOREMERGE_PC_PREFIX "\${pcfiledir}/${up}")
  set(SCOREMERGE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(SCOREMERGE_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(SCOREMERGE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
if(SCOREMERGE_USES_GEANT4)
  set(g4global G4global)
  if(TARGET Geant4::G4global)
    set(g4global Geant4::G4global)
  endif()
  set(SCOREMERGE_PC_CFLAGS "")
  foreach(dir IN LISTS Geant4_INCLUDE_DIRS)
    string(APPEND SCOREMERGE_PC_CFLAGS " -I${dir}")
  endforeach()
  foreach(definition IN LISTS Geant4_DEFINITIONS)
    string(APPEND SCOREMERGE_PC_CFLAGS " ${definition}")
  endforeach()
  # As the CMake package does: Geant4's directory in the program's RPATH,
  # old-style so that it serves Geant4's own dependencies too.
  set(SCOREMERGE_PC_LIBS " $<TARGET_LINKER_FILE:${g4global}>"
    " -Wl,-rpath,$<TARGET_LINKER_FILE_DIR:${g4global}> -Wl,--disable-new-dtags")
  string(CONCAT SCOREMERGE_PC_LIBS ${SCOREMERGE_PC_LIBS})
else()
  set(SCOREMERGE_PC_CFLAGS " -I\${includedir}/scoremerge/g4standin")
  set(SCOREMERGE_PC_LIBS " -lg4standin")
endif()
configure_file(cmake/scoremerge.pc.in ${CMAKE_CURRENT_BINARY_DIR}/scoremerge.pc.in
  @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/scoremerge.pc
  INPUT ${CMAKE_CURRENT_BINARY_DIR}/scoremerge.pc.in)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/scoremerge.pc
  DESTINATION ${SCOREMERGE_PC_DIR})
if(TARGET scoremerge_files)
  configure_file(cmake/scoremerge-files.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/scoremerge-files.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/scoremerge-files.pc
    DESTINATION ${SCOREMERGE_PC_DIR})
endif()
