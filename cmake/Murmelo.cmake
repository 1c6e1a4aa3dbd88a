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
# platform area (<dir> below src/); PRIVATE_LINKS stay inside it (no header of its own exposes
# them). It may include the platform areas it links.
function(murmelo_platform_library name dir)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  murmelo_glob_sources(_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  _murmelo_layer(${dir} ${name} "${_srcs}" "${ARG_LINKS}" "${ARG_PRIVATE_LINKS}")
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT _cpp)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  murmelo_shared_library(${name} ${_srcs})
  _murmelo_pch_group_of(_group ${ARG_LINKS} ${ARG_PRIVATE_LINKS})
  murmelo_use_pch(${name} ${_group})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_PRIVATE_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LINKS})
  endif()
endfunction()

# murmelo_app_area(<area> [AREAS <lower areas>...] [LINKS <targets>...] [PRIVATE_LINKS ...]):
# the shared library murmelo_<area> of one app folder. An area may include only its own folder,
# the lower areas named in AREAS (each declared before it, so the graph has no cycle) and the
# platform areas it links (directly or through what it links).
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
  set_property(GLOBAL PROPERTY MURMELO_LAYER_LOWER_${area} ${ARG_AREAS})

  set(_deps)
  foreach(lower ${ARG_AREAS})
    list(APPEND _deps murmelo_${lower})
  endforeach()
  murmelo_glob_sources(_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${area})
  _murmelo_layer(${area} murmelo_${area} "${_srcs}" "${_deps};${ARG_LINKS}" "${ARG_PRIVATE_LINKS}")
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

# The layer graph. Each area (a platform area "platform/<x>" or an app folder) records its
# sources and its links; PUBLIC links pass on to whoever links the area, PRIVATE ones do not.
function(_murmelo_layer area target sources public private)
  set_property(GLOBAL APPEND PROPERTY MURMELO_LAYERS ${area})
  set_property(GLOBAL APPEND PROPERTY MURMELO_LAYER_SOURCES ${sources})
  set_property(GLOBAL PROPERTY MURMELO_LAYER_OF_${target} ${area})
  set_property(GLOBAL PROPERTY MURMELO_LAYER_PUBLIC_${area} ${public})
  set_property(GLOBAL PROPERTY MURMELO_LAYER_PRIVATE_${area} ${private})
endfunction()

# The precompiled header group that shows no more Qt than a target linking <targets> sees: its
# own links and what the platform areas it reaches pass on.
function(_murmelo_pch_group_of out)
  set(_seen ${ARGN})
  _murmelo_platform_reach(_reach ${ARGN})
  foreach(area ${_reach})
    get_property(_public GLOBAL PROPERTY MURMELO_LAYER_PUBLIC_${area})
    list(APPEND _seen ${_public})
  endforeach()
  if("Qt6::Widgets" IN_LIST _seen)
    set(${out} widgets PARENT_SCOPE)
  elseif("Qt6::Network" IN_LIST _seen)
    set(${out} network PARENT_SCOPE)
  else()
    set(${out} core PARENT_SCOPE)
  endif()
endfunction()

# The platform areas reached through <targets> and, from there, through PUBLIC links.
function(_murmelo_platform_reach out)
  set(_reach)
  foreach(t ${ARGN})
    if(NOT t MATCHES "^(platform|murmelo)_")
      continue()
    endif()
    get_property(_area GLOBAL PROPERTY MURMELO_LAYER_OF_${t})
    if(NOT _area)
      continue()
    endif()
    if(_area MATCHES "^platform/")
      list(APPEND _reach ${_area})
    endif()
    get_property(_public GLOBAL PROPERTY MURMELO_LAYER_PUBLIC_${_area})
    _murmelo_platform_reach(_more ${_public})
    list(APPEND _reach ${_more})
  endforeach()
  list(REMOVE_DUPLICATES _reach)
  set(${out} ${_reach} PARENT_SCOPE)
endfunction()

# murmelo_layer_check(): writes what each area declared so far may include (layers.txt: one
# line per area, "area:may,may"), from its declared lower folders and its links, and checks
# every source of the areas against it at build time; a forbidden include fails the build.
function(murmelo_layer_check)
  get_property(_areas GLOBAL PROPERTY MURMELO_LAYERS)
  get_property(_srcs GLOBAL PROPERTY MURMELO_LAYER_SOURCES)
  set(_rules)
  set(_links)
  foreach(area ${_areas})
    get_property(_lower GLOBAL PROPERTY MURMELO_LAYER_LOWER_${area})
    get_property(_public GLOBAL PROPERTY MURMELO_LAYER_PUBLIC_${area})
    get_property(_private GLOBAL PROPERTY MURMELO_LAYER_PRIVATE_${area})
    _murmelo_platform_reach(_platform ${_public} ${_private})
    list(REMOVE_ITEM _platform ${area})
    set(_may ${_lower} ${_platform})
    list(JOIN _may "," _may)
    list(APPEND _rules "${area}:${_may}")
    # The graph as linked: the lower folders and the platform areas it names.
    set(_direct ${_lower})
    foreach(t ${_public} ${_private})
      if(t MATCHES "^platform_")
        get_property(_to GLOBAL PROPERTY MURMELO_LAYER_OF_${t})
        list(APPEND _direct ${_to})
      endif()
    endforeach()
    list(JOIN _direct "," _direct)
    list(APPEND _links "${area}:${_direct}")
  endforeach()
  set(_file ${PROJECT_BINARY_DIR}/layers.txt)
  string(REPLACE ";" "\n" _text "${_rules}")
  file(CONFIGURE OUTPUT ${_file} CONTENT "${_text}\n")
  string(REPLACE ";" "\n" _text "${_links}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layer_links.txt CONTENT "${_text}\n")
  set(_stamp ${PROJECT_BINARY_DIR}/layers.stamp)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${_file} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_srcs} ${_file} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the includes between areas" VERBATIM)
  add_custom_target(layers ALL DEPENDS ${_stamp})
endfunction()
