# Install rules and the ZIP a user unpacks (cpack in the build folder): the driver and its sample
# settings (the two files that go into a host's driver folder), bonhost, the tuner-server
# emulator and the user guide, side by side in one folder. CPack strips the binaries of their
# debug information; `cmake --install <build> --strip` does the same for an install.
if(NOT WIN32)
  return()
endif()

# The import library is for linking against the DLL, which no host does: not installed.
install(TARGETS BonDriver_Zuberan
  RUNTIME DESTINATION .
  ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
foreach(tool bonhost tuner-server)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES dist/BonDriver_Zuberan.ini docs/user-guide.md DESTINATION .)
install(FILES docs/behaviour.md DESTINATION . OPTIONAL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME BonDriver_Zuberan)
set(CPACK_PACKAGE_VENDOR "BonDriver_Zuberan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network tuner driver for IBonDriver2 hosts, with bonhost and a tuner-server emulator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(zuberan_package_name BonDriver_Zuberan-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${zuberan_package_name})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Builds the ZIP into a scratch folder and checks what it holds.
add_test(NAME package_zip
  COMMAND ${CMAKE_COMMAND}
    -DCPACK=${CMAKE_CPACK_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DPACKAGE_NAME=${zuberan_package_name}
    -DOBJDUMP=${CMAKE_OBJDUMP}
    -P ${PROJECT_SOURCE_DIR}/cmake/CheckPackage.cmake)
set_tests_properties(package_zip PROPERTIES RUN_SERIAL ON)
