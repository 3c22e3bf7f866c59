# The sample settings as both archives ship them: every key, set to its default.
#   include(CheckSampleIni.cmake) then check_sample_ini(<path of BonDriver_Zuberan.ini>)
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
