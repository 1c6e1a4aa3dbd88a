# murmelo_glob_sources(<var> <dir>): every .cpp/.h below <dir>, re-globbed when files come or go.
function(murmelo_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# murmelo_platform_library(<name> <dir> LINKS ...): a static library of one platform area.
function(murmelo_platform_library name dir)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  murmelo_glob_sources(_srcs ${dir})
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT _cpp)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()
