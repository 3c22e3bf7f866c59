# The archive a Linux user unpacks (cpack in build/linux, or scripts/package-linux.sh): the shared
# library and its sample settings (the two files that go into a host's driver folder), the install
# note, bonhost and the tuner-server emulator, and the guides, in English and Japanese, all in one
# folder. CPack strips the binaries of their debug information; `cmake --install build/linux
# --prefix DIR --strip` installs the same files. Made only by a build without sanitizers (the linux
# preset), whose binaries need nothing but the system's C and C++ libraries.
if(NOT TARGET BonDriver_Zuberan OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()

install(TARGETS BonDriver_Zuberan LIBRARY DESTINATION .)
install(TARGETS bonhost tuner-server RUNTIME DESTINATION .)
install(FILES dist/BonDriver_Zuberan.ini DESTINATION .)
install(FILES dist/INSTALL-linux.md DESTINATION . RENAME INSTALL.md)
install(FILES dist/INSTALL-linux.ja.md DESTINATION . RENAME INSTALL.ja.md)
install(FILES docs/user-guide.md docs/user-guide.ja.md docs/behaviour.md docs/behaviour.ja.md DESTINATION .)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME BonDriver_Zuberan)
set(CPACK_PACKAGE_VENDOR "BonDriver_Zuberan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network tuner driver for IBonDriver2 hosts on Linux, with bonhost and a tuner-server emulator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(zuberan_package_name BonDriver_Zuberan-${PROJECT_VERSION}-linux-x86_64)
set(CPACK_PACKAGE_FILE_NAME ${zuberan_package_name})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Builds the archive into a scratch folder and checks what it holds.
find_program(READELF readelf REQUIRED)
add_test(NAME package_tgz
  COMMAND ${CMAKE_COMMAND}
    -DCPACK=${CMAKE_CPACK_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DPACKAGE_NAME=${zuberan_package_name}
    -DREADELF=${READELF}
    -P ${PROJECT_SOURCE_DIR}/cmake/CheckLinuxPackage.cmake)
set_tests_properties(package_tgz PROPERTIES RUN_SERIAL ON)
