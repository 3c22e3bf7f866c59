# ctest package_tgz: runs CPack into a scratch folder and checks the Linux archive: exactly the
# files a user needs, the sample settings with every key at its default, 64-bit x86 binaries
# without debug information or a search path into the build, a library that needs only the
# system's C and C++ libraries and exports CreateBonDriver and CreateBonStruct alone, and a
# packaged bonhost that loads the packaged library.
#   cmake -DCPACK=... -DBUILD_DIR=... -DPACKAGE_NAME=... -DREADELF=... -P CheckLinuxPackage.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
unpack_package(tar.gz archive)
set(scratch ${BUILD_DIR}/package-check)

set(required BonDriver_Zuberan.so BonDriver_Zuberan.ini INSTALL.md INSTALL.ja.md bonhost tuner-server user-guide.md
  user-guide.ja.md behaviour.md behaviour.ja.md)
check_package_files(found required required archive)
check_sample_ini(${top}/BonDriver_Zuberan.ini)

# What a shared library or an executable may need: the system's C and C++ libraries.
set(system_libraries libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libpthread.so.0 libdl.so.2
  ld-linux-x86-64.so.2)
foreach(binary BonDriver_Zuberan.so bonhost tuner-server)
  execute_process(COMMAND ${READELF} -h -S -d ${top}/${binary} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${binary}")
  endif()
  if(NOT headers MATCHES "ELF64" OR NOT headers MATCHES "X86-64")
    message(FATAL_ERROR "${binary} in the archive is not a 64-bit x86 binary")
  endif()
  if(headers MATCHES "\\.debug_")
    message(FATAL_ERROR "${binary} in the archive still carries debug information")
  endif()
  if(headers MATCHES "\\((RPATH|RUNPATH)\\)")
    message(FATAL_ERROR "${binary} in the archive has a library search path of its own")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${headers}")
  foreach(entry ${needed})
    string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" library "${entry}")
    if(NOT library IN_LIST system_libraries)
      message(FATAL_ERROR "${binary} in the archive needs ${library}, which is not a system library")
    endif()
  endforeach()
endforeach()
# A library needs only to be readable (Debian's CMake installs it without the execute bits); the
# programs must run.
foreach(program bonhost tuner-server)
  execute_process(COMMAND test -x ${top}/${program} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} in the archive is not executable")
  endif()
endforeach()

execute_process(COMMAND ${READELF} --dyn-syms -W ${top}/BonDriver_Zuberan.so OUTPUT_VARIABLE symbols)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line ${lines})
  # Defined (not UND) functions and objects of global or weak binding are what a host can find.
  if(line MATCHES "(FUNC|OBJECT) +(GLOBAL|WEAK) +DEFAULT +[0-9]+ +([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_3})
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "CreateBonDriver;CreateBonStruct")
  message(FATAL_ERROR "BonDriver_Zuberan.so in the archive exports ${exported}, not CreateBonDriver and CreateBonStruct alone")
endif()

# The packaged bonhost loads a copy of the packaged library; without its settings there is no
# driver (and no connection is tried).
file(COPY ${top}/BonDriver_Zuberan.so DESTINATION ${scratch}/bare)
execute_process(COMMAND ${top}/bonhost list ${scratch}/bare/BonDriver_Zuberan.so --json
  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT result EQUAL 1 OR NOT report MATCHES "\"kind\": *\"create-failed\"" OR NOT errors MATCHES "BonDriver_Zuberan.ini does not exist")
  message(FATAL_ERROR "the packaged bonhost did not find the packaged library without its settings (${result}):\n${report}\n${errors}")
endif()

file(SIZE ${archive} size)
message(STATUS "${PACKAGE_NAME}.tar.gz: ${found} (${size} bytes)")
