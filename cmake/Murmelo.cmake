# murmelo_glob_sources(<var> <dir>): every .cpp/.h below <dir>, re-globbed when files come or go.
function(murmelo_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Every area is a shared library, so the application and each test program link one copy of it
# rather than a static copy each. Shared libraries are linked with --no-undefined: an area that
# uses a symbol of an area it does not link fails to link, so the links are the layer graph.
set_property(GLOBAL PROPERTY MURMELO_SHARED_LIBRARIES "")
function(murmelo_shared_library name)
  add_library(${name} SHARED ${ARGN})
  # Installed beside each other: each finds the others in its own folder.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_property(GLOBAL APPEND PROPERTY MURMELO_SHARED_LIBRARIES ${name})
endfunction()

# murmelo_platform_library(<name> <dir> LINKS ... [PRIVATE_LINKS ...]): the shared library of one
# platform area; PRIVATE_LINKS stay inside it (their headers are not part of its interface).
function(murmelo_platform_library name dir)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  murmelo_glob_sources(_srcs ${dir})
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT _cpp)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  murmelo_shared_library(${name} ${_srcs})
  if("Qt6::Widgets" IN_LIST ARG_LINKS)
    murmelo_use_pch(${name} widgets)
  else()
    murmelo_use_pch(${name} core)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_PRIVATE_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LINKS})
  endif()
endfunction()

# murmelo_app_area(<area> [AREAS <lower areas>...] [LINKS <targets>...] [PRIVATE_LINKS ...]):
# the shared library murmelo_<area> of one app folder. An area may include only its own folder,
# the lower areas named in AREAS (each declared before it, so the graph has no cycle) and the
# platform. The rules are written to app_layers.txt, which the layer check reads.
set_property(GLOBAL PROPERTY MURMELO_APP_AREAS "")
function(murmelo_app_area area)
  cmake_parse_arguments(ARG "" "" "AREAS;LINKS;PRIVATE_LINKS" ${ARGN})
  get_property(_known GLOBAL PROPERTY MURMELO_APP_AREAS)
  foreach(lower ${ARG_AREAS})
    if(NOT lower IN_LIST _known)
      message(FATAL_ERROR "app area ${area}: lower area '${lower}' must be declared before it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MURMELO_APP_AREAS ${area})
  list(JOIN ARG_AREAS "," _lower)
  set_property(GLOBAL APPEND PROPERTY MURMELO_APP_LAYER_RULES "${area}:${_lower}")

  set(_deps)
  foreach(lower ${ARG_AREAS})
    list(APPEND _deps murmelo_${lower})
  endforeach()
  murmelo_glob_sources(_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${area})
  set_property(GLOBAL APPEND PROPERTY MURMELO_APP_SOURCES ${_srcs})
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT _cpp)
    add_library(murmelo_${area} INTERFACE)
    target_include_directories(murmelo_${area} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(murmelo_${area} INTERFACE ${_deps} ${ARG_LINKS} ${ARG_PRIVATE_LINKS})
    return()
  endif()
  murmelo_shared_library(murmelo_${area} ${_srcs})
  murmelo_use_pch(murmelo_${area} widgets)
  target_include_directories(murmelo_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(murmelo_${area} PUBLIC ${_deps} ${ARG_LINKS})
  if(ARG_PRIVATE_LINKS)
    target_link_libraries(murmelo_${area} PRIVATE ${ARG_PRIVATE_LINKS})
  endif()
endfunction()

# murmelo_app_layer_check(): writes the rules of the areas declared so far and checks every
# app source against them at build time; a forbidden include fails the build.
function(murmelo_app_layer_check)
  get_property(_rules GLOBAL PROPERTY MURMELO_APP_LAYER_RULES)
  get_property(_srcs GLOBAL PROPERTY MURMELO_APP_SOURCES)
  set(_file ${PROJECT_BINARY_DIR}/app_layers.txt)
  # One line per area: "area:lower,lower".
  string(REPLACE ";" "\n" _text "${_rules}")
  file(CONFIGURE OUTPUT ${_file} CONTENT "${_text}\n")
  set(MURMELO_APP_LAYER_RULES_FILE ${_file} PARENT_SCOPE)
  set(_stamp ${PROJECT_BINARY_DIR}/app_layers.stamp)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${_file} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckAppLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_srcs} ${_file} ${PROJECT_SOURCE_DIR}/cmake/CheckAppLayers.cmake
    COMMENT "Checking the includes between app folders" VERBATIM)
  add_custom_target(app_layers ALL DEPENDS ${_stamp})
endfunction()
