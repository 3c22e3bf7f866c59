# Install rules and the ZIP a user unpacks (cpack in the 64-bit build folder): the driver and its
# sample settings (the two files that go into a host's driver folder), bonhost and the
# tuner-server emulator, in x64/ from this build and in x86/ from the 32-bit build beside it
# (ZUBERAN_X86_BUILD_DIR, built first), and the guides at the top, in English and Japanese. CPack
# strips the binaries of their debug information; `cmake --install <build> --strip` does the same
# for an install.
if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/LinuxPackaging.cmake)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

set(ZUBERAN_X86_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/mingw32 CACHE PATH "The 32-bit build whose binaries go into x86/")

# The import library is for linking against the DLL, which no host does: not installed.
install(TARGETS BonDriver_Zuberan
  RUNTIME DESTINATION x64
  ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
foreach(tool bonhost tuner-server)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION x64)
  endif()
endforeach()
install(PROGRAMS
    ${ZUBERAN_X86_BUILD_DIR}/bin/BonDriver_Zuberan.dll
    ${ZUBERAN_X86_BUILD_DIR}/bin/bonhost.exe
    ${ZUBERAN_X86_BUILD_DIR}/bin/tuner-server.exe
  DESTINATION x86)
# install(PROGRAMS) files are not stripped by --strip: the 32-bit binaries are stripped here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary BonDriver_Zuberan.dll bonhost.exe tuner-server.exe)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/x86/\${binary}\")
    endforeach()
  endif()")
install(FILES dist/BonDriver_Zuberan.ini DESTINATION x64)
install(FILES dist/BonDriver_Zuberan.ini DESTINATION x86)
install(FILES docs/user-guide.md docs/user-guide.ja.md docs/behaviour.md docs/behaviour.ja.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME BonDriver_Zuberan)
set(CPACK_PACKAGE_VENDOR "BonDriver_Zuberan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network tuner driver for IBonDriver2 hosts, with bonhost and a tuner-server emulator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(zuberan_package_name BonDriver_Zuberan-${PROJECT_VERSION}-windows)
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
