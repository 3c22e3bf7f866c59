# picojson is one header from Debian's picojson-dev. The cross build must not see /usr/include,
# so the header is copied into the build tree and used from there in both builds.
find_file(PICOJSON_HEADER picojson.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(PICOJSON_INCLUDE_DIR ${CMAKE_BINARY_DIR}/third_party/picojson)
file(COPY ${PICOJSON_HEADER} DESTINATION ${PICOJSON_INCLUDE_DIR})
add_library(picojson INTERFACE)
target_include_directories(picojson SYSTEM INTERFACE ${PICOJSON_INCLUDE_DIR})
