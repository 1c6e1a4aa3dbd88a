# Fails when a source includes what its area may not. Every platform area and every app folder
# is an area; RULES holds one line per area, "area:may,may" (an area may also include itself):
# a platform area the platform areas it links, an app folder its declared lower folders and the
# platform areas it links. A header of an area is included by its path from src/ in quotes:
# "../", an absolute path and <area/...> are refused too. Files outside the areas (main.cpp)
# are not checked.
#
# Sources are read as the compiler reads them: continued lines joined, comments taken out (a
# comment inside a directive, or one ending before it on its line, hides nothing), "%:" taken for
# "#", and each path normalised ("./" and "//" dropped) before its area is taken. An include
# whose header is not written out (a macro) is refused, since its area cannot be known.
# cmake -DRULES=<layers.txt> -DSOURCE_DIR=<src> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT RULES OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DRULES=<file> -DSOURCE_DIR=<dir> -P CheckLayers.cmake")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(STRINGS ${RULES} _rules)
set(_areas)
foreach(rule ${_rules})
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${rule}")
  set(_area ${CMAKE_MATCH_1})
  string(REPLACE "," ";" _allowed_${_area} "${CMAKE_MATCH_2}")
  list(APPEND _areas ${_area})
endforeach()

# The tokens that decide what is a comment: raw strings (without a delimiter), string and
# character literals, block and line comments. Repetitions go by runs, not by characters, so a
# long comment or string does not nest the matcher deeply.
set(_raw "R\"\\([^)]*\\)+([^)\"][^)]*\\)+)*\"")
set(_string "\"[^\"\\\\\n]*(\\\\.[^\"\\\\\n]*)*\"")
set(_char "'[^'\\\\\n]*(\\\\.[^'\\\\\n]*)*'")
set(_block "/\\*[^*]*\\*+([^*/][^*]*\\*+)*/")
set(_line "//[^\n]*")
string(ASCII 1 _open)
string(ASCII 2 _close)
string(ASCII 11 _vt)
string(ASCII 12 _ff)
set(_ws "[ \t${_vt}${_ff}\r]*")

set(_errors)
foreach(area ${_areas})
  file(GLOB_RECURSE _files ${SOURCE_DIR}/${area}/*.h ${SOURCE_DIR}/${area}/*.cpp ${SOURCE_DIR}/${area}/*.c)
  foreach(f ${_files})
    file(READ ${f} _text)
    # A list of lines below: no ";" may split one.
    string(REPLACE ";" "," _text "${_text}")
    string(REGEX REPLACE "\\\\[ \t\r]*\n" "" _text "${_text}")
    # Each token marked, then each marked comment made one space, as the compiler does.
    string(REGEX REPLACE "(${_raw}|${_string}|${_char}|${_block}|${_line})" "${_open}\\1${_close}"
           _text "${_text}")
    string(REGEX REPLACE "${_open}/[^${_close}]*${_close}" " " _text "${_text}")
    string(REGEX REPLACE "[${_open}${_close}]" "" _text "${_text}")
    string(REGEX MATCHALL "(^|\n)${_ws}(#|%:)${_ws}(include_next|include|import)([^A-Za-z0-9_\n][^\n]*)?"
           _includes "${_text}")
    foreach(line ${_includes})
      string(STRIP "${line}" line)
      set(_why "")
      if(line MATCHES "^(#|%:)${_ws}[a-z_]+${_ws}\"([^\"\n]*)\"")
        set(_form "\"")
        set(_path "${CMAKE_MATCH_2}")
      elseif(line MATCHES "^(#|%:)${_ws}[a-z_]+${_ws}<([^>\n]*)>")
        set(_form "<")
        set(_path "${CMAKE_MATCH_2}")
      else()
        set(_why "a header not written out: include it by its path in quotes")
      endif()
      if(NOT _why)
        string(REPLACE "/" ";" _parts "${_path}")
        list(FILTER _parts EXCLUDE REGEX "^\\.?$")
        if(NOT _parts)
          continue()
        endif()
        list(GET _parts 0 _target)
        if(_target STREQUAL "platform" AND _parts MATCHES ";")
          list(GET _parts 1 _second)
          set(_target "platform/${_second}")
        endif()
        list(LENGTH _parts _depth)
        if(_path MATCHES "(^|/)\\.\\.(/|$)")
          set(_why "a path with \"..\": include by the path from src/")
        elseif(_path MATCHES "^/")
          set(_why "an absolute path: include by the path from src/")
        elseif(NOT _target IN_LIST _areas OR _depth LESS 2)
          continue()
        elseif(_form STREQUAL "<")
          set(_why "a header of ours in <>: include it in quotes")
        elseif(NOT _target STREQUAL "${area}" AND NOT _target IN_LIST _allowed_${area})
          string(REPLACE ";" ", " _may "${_allowed_${area}}")
          set(_why "${area} may include: ${_may}")
        endif()
      endif()
      if(_why)
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${f})
        list(APPEND _errors "  ${_rel}: ${line}  (${_why})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_errors)
  string(REPLACE ";" "\n" _text "${_errors}")
  message(FATAL_ERROR "Sources include what their area may not:\n${_text}\n"
                      "The graph is declared in src/CMakeLists.txt (murmelo_platform_library(), "
                      "murmelo_app_area()).")
endif()
