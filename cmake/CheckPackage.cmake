# ctest package_zip: runs CPack into a scratch folder and checks the ZIP: exactly the files a
# user needs, the sample settings with every key at its default, binaries without debug
# information, and the driver's one export.
#   cmake -DCPACK=... -DBUILD_DIR=... -DPACKAGE_NAME=... [-DOBJDUMP=...] -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
unpack_package(zip ZIP)
set(zip ${archive})

set(required user-guide.md user-guide.ja.md behaviour.md behaviour.ja.md)
foreach(arch x64 x86)
  list(APPEND required ${arch}/BonDriver_Zuberan.dll ${arch}/BonDriver_Zuberan.ini ${arch}/bonhost.exe
    ${arch}/tuner-server.exe)
endforeach()
check_package_files(found required required ZIP)
check_sample_ini(${top}/x64/BonDriver_Zuberan.ini)

if(OBJDUMP)
  foreach(arch x64 x86)
    foreach(binary BonDriver_Zuberan.dll bonhost.exe tuner-server.exe)
      execute_process(COMMAND ${OBJDUMP} -h ${top}/${arch}/${binary} OUTPUT_VARIABLE sections RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${arch}/${binary}")
      endif()
      if(sections MATCHES "\\.debug_")
        message(FATAL_ERROR "${arch}/${binary} in the ZIP still carries debug information")
      endif()
    endforeach()
    execute_process(COMMAND ${OBJDUMP} -p ${top}/${arch}/BonDriver_Zuberan.dll OUTPUT_VARIABLE headers)
    if(NOT headers MATCHES "CreateBonDriver")
      message(FATAL_ERROR "${arch}/BonDriver_Zuberan.dll in the ZIP does not export CreateBonDriver")
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -f ${top}/x86/BonDriver_Zuberan.dll OUTPUT_VARIABLE format)
  if(NOT format MATCHES "pei?-i386")
    message(FATAL_ERROR "x86/BonDriver_Zuberan.dll is not a 32-bit DLL: ${format}")
  endif()
endif()

file(SIZE ${zip} size)
message(STATUS "${PACKAGE_NAME}.zip: ${found} (${size} bytes)")
