# What the checks of both archives share (CheckPackage.cmake for the ZIP, CheckLinuxPackage.cmake
# for the Linux archive): CPack run into a scratch folder and the archive unpacked, its files
# against a list, the sample settings with every key at its default.
#   include(PackageChecks.cmake), then unpack_package(<zip|tar.gz>, <what the messages call it>)

# Runs CPack into ${BUILD_DIR}/package-check and unpacks ${PACKAGE_NAME}.<extension> there; sets
# `archive`, `top` (the unpacked folder) and `found` (its files, relative, sorted) in the caller.
function(unpack_package extension what)
  set(scratch ${BUILD_DIR}/package-check)
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch}/unpacked)
  execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}
    WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(archive ${scratch}/${PACKAGE_NAME}.${extension})
  if(NOT result EQUAL 0 OR NOT EXISTS ${archive})
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${scratch}/unpacked
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack the ${what} ${archive}")
  endif()
  set(top ${scratch}/unpacked/${PACKAGE_NAME})
  file(GLOB_RECURSE found RELATIVE ${top} ${top}/*)
  list(SORT found)
  set(archive ${archive} PARENT_SCOPE)
  set(top ${top} PARENT_SCOPE)
  set(found ${found} PARENT_SCOPE)
endfunction()

# Every file of the list named `required_list` is among those of `found_list`, and none of these
# is beyond `allowed_list`.
function(check_package_files found_list required_list allowed_list what)
  foreach(file ${${required_list}})
    if(NOT file IN_LIST ${found_list})
      message(FATAL_ERROR "${file} is missing from the ${what} (it holds: ${${found_list}})")
    endif()
  endforeach()
  foreach(file ${${found_list}})
    if(NOT file IN_LIST ${allowed_list})
      message(FATAL_ERROR "${file} does not belong in the ${what}")
    endif()
  endforeach()
endfunction()

# The sample settings as both archives ship them: every key, set to its default.
function(check_sample_ini path)
  file(STRINGS ${path} ini)
  foreach(line
      "[GLOBAL]" "SERVER_HOST=localhost" "SERVER_PORT=8888" "DECODE_B25=0" "PRIORITY=0"
      "PRIORITY_HEADER=X-Zuberan-Priority" "SERVICE_SPLIT=0" "CONNECT_TIMEOUT=3000" "CATALOGUE_TIMEOUT=10000"
      "STALL_TIMEOUT=5" "RECONNECT_LIMIT=180" "CHANNEL_CACHE=1"
      "MAGICPACKET_ENABLE=0" "MAGICPACKET_TARGETMAC=00:00:00:00:00:00" "MAGICPACKET_TARGETIP=0.0.0.0")
    if(NOT line IN_LIST ini)
      message(FATAL_ERROR "BonDriver_Zuberan.ini lacks the line ${line}")
    endif()
  endforeach()
endfunction()
