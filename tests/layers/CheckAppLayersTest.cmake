# The layer check on a small tree: a downward include passes, an upward one, a sideways one
# and one into app/ fail and are named. cmake -DCHECK=<CheckAppLayers.cmake> -DWORK=<dir> -P ...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/rules.txt "shared:\naudio:shared\ncloud:shared\nlibrary:shared,audio,cloud\napp:shared,audio,cloud,library\n")

function(write_tree)
  file(REMOVE_RECURSE ${WORK}/src)
  file(WRITE ${WORK}/src/shared/Utility.h "#pragma once\n#include \"platform/ui/look/Color.h\"\n")
  file(WRITE ${WORK}/src/audio/Player.cpp "#include \"audio/Player.h\"\n#include \"shared/Utility.h\"\n")
  file(WRITE ${WORK}/src/cloud/dropbox/Browser.cpp "#include \"shared/Utility.h\"\n")
  file(WRITE ${WORK}/src/library/Screen.cpp "#include \"audio/Player.h\"\n#include \"cloud/List.h\"\n")
  file(WRITE ${WORK}/src/app/Delegate.cpp "#include \"library/Screen.h\"\n")
  file(WRITE ${WORK}/src/main.cpp "#include \"app/Delegate.h\"\n")
endfunction()

function(run_check out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${WORK}/rules.txt -DSOURCE_DIR=${WORK}/src -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

write_tree()
run_check(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that keeps the rules was refused:\n${text}")
endif()

set(cases
  "shared/Utility.cpp|#include \"library/Screen.h\""
  "audio/Recorder.cpp|#include \"app/Delegate.h\""
  "cloud/dropbox/Browser.h|#  include \"library/Screen.h\""
  "audio/Trim.h|#include \"cloud/List.h\"")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  write_tree()
  file(WRITE ${WORK}/src/${file} "${line}\n")
  run_check(result text)
  if(result EQUAL 0)
    message(FATAL_ERROR "${file} with ${line} passed the check")
  endif()
  string(FIND "${text}" "${file}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the refusal of ${line} does not name ${file}:\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
