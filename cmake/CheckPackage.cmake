# ctest package_zip: runs CPack into a scratch folder and checks the ZIP: exactly the files a
# user needs, the sample settings with every key at its default, binaries without debug
# information, and the driver's one export.
#   cmake -DCPACK=... -DBUILD_DIR=... -DPACKAGE_NAME=... [-DOBJDUMP=...] -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
set(scratch ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/unpacked)

execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(zip ${scratch}/${PACKAGE_NAME}.zip)
if(NOT result EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${scratch}/unpacked RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
set(top ${scratch}/unpacked/${PACKAGE_NAME})
file(GLOB_RECURSE found RELATIVE ${top} ${top}/*)
list(SORT found)
set(required user-guide.md)
foreach(arch x64 x86)
  list(APPEND required ${arch}/BonDriver_Zuberan.dll ${arch}/BonDriver_Zuberan.ini ${arch}/bonhost.exe
    ${arch}/tuner-server.exe)
endforeach()
set(allowed ${required} behaviour.md)
foreach(file ${required})
  if(NOT file IN_LIST found)
    message(FATAL_ERROR "${file} is missing from the ZIP (it holds: ${found})")
  endif()
endforeach()
foreach(file ${found})
  if(NOT file IN_LIST allowed)
    message(FATAL_ERROR "${file} does not belong in the ZIP")
  endif()
endforeach()

# Every key, set to its default.
file(STRINGS ${top}/x64/BonDriver_Zuberan.ini ini)
foreach(line
    "[GLOBAL]" "SERVER_HOST=localhost" "SERVER_PORT=8888" "DECODE_B25=0" "PRIORITY=0"
    "PRIORITY_HEADER=X-Zuberan-Priority" "SERVICE_SPLIT=0" "CONNECT_TIMEOUT=3000" "CATALOGUE_TIMEOUT=10000"
    "STALL_TIMEOUT=5" "RECONNECT_LIMIT=180" "CHANNEL_CACHE=1"
    "MAGICPACKET_ENABLE=0" "MAGICPACKET_TARGETMAC=00:00:00:00:00:00" "MAGICPACKET_TARGETIP=0.0.0.0")
  if(NOT line IN_LIST ini)
    message(FATAL_ERROR "BonDriver_Zuberan.ini lacks the line ${line}")
  endif()
endforeach()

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
