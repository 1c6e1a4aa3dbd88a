# The layer check on a small tree: includes the graph allows pass, and so do forbidden ones in
# comments; an app folder including upwards or sideways, a platform area including an app folder
# or a platform area it does not link, a path with ".." or an absolute one, a header of ours in <>
# and a header not written out fail and are named, however the include is spelt ("./", "/./",
# "//", comments in or before the directive, a continued line, "%:").
# cmake -DCHECK=<CheckLayers.cmake> -DWORK=<dir> -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/rules.txt
  "platform/foundation:\nplatform/ui:platform/foundation\nplatform/net:platform/foundation\n"
  "shared:platform/foundation,platform/ui\naudio:shared,platform/foundation,platform/ui\n"
  "cloud:shared,platform/foundation,platform/ui,platform/net\n"
  "library:shared,audio,cloud,platform/foundation,platform/ui,platform/net\n"
  "app:shared,audio,cloud,library,platform/foundation,platform/ui,platform/net\n")

function(write_tree)
  file(REMOVE_RECURSE ${WORK}/src)
  file(WRITE ${WORK}/src/platform/foundation/Path.h "#pragma once\n#include <QString>\n#include <vector>\n")
  file(WRITE ${WORK}/src/platform/foundation/Path.cpp "#include \"platform/foundation/Path.h\"\n#include \"Local.h\"\n")
  file(WRITE ${WORK}/src/platform/ui/look/Color.h "#pragma once\n#include \"platform/foundation/Path.h\"\n")
  file(WRITE ${WORK}/src/platform/net/Server.cpp "#include \"platform/foundation/Path.h\"\n#include <QtNetwork/QTcpServer>\n")
  file(WRITE ${WORK}/src/shared/Utility.h "#pragma once\n#include \"platform/ui/look/Color.h\"\n"
    "// #include \"library/Screen.h\"\n/*\n#include \"app/Delegate.h\"\n*/\n"
    "#include \"./platform/ui//look/Color.h\"\nconst char *glob = \"*/*\";\n")
  file(WRITE ${WORK}/src/audio/Player.cpp "#include \"audio/Player.h\"\n#include \"shared/Utility.h\"\n")
  file(WRITE ${WORK}/src/cloud/dropbox/Browser.cpp "#include \"shared/Utility.h\"\n#include \"platform/net/Server.h\"\n")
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
  "audio/Trim.h|#include \"cloud/List.h\""
  "audio/Trim.cpp|#include \"platform/net/Server.h\""
  "platform/ui/look/Color.cpp|#include \"shared/Utility.h\""
  "platform/foundation/Path.cpp|#include \"platform/ui/look/Color.h\""
  "platform/net/Server.h|#include \"platform/ui/look/Color.h\""
  "platform/ui/look/Image.cpp|#include \"../../../library/Screen.h\""
  "library/Screen.h|#include \"../audio/Player.h\""
  "shared/Utility.cpp|#include \"../shared/Utility.h\""
  "cloud/List.cpp|#include <library/Screen.h>"
  "platform/ui/look/Image.h|#include <platform/foundation/Path.h>"
  "shared/Utility.cpp|#include \"./library/Screen.h\""
  "platform/foundation/Path.cpp|#include \"platform/./ui/look/Color.h\""
  "audio/Trim.cpp|#include/**/\"library/Screen.h\""
  "audio/Trim.cpp|#include \"library//Screen.h\""
  "audio/Trim.cpp|/* a\n */ #include \"library/Screen.h\""
  "audio/Trim.cpp|#include /*\n*/ \"library/Screen.h\""
  "audio/Trim.cpp|#inc\\\nlude \"library/Screen.h\""
  "audio/Trim.cpp|%:include \"library/Screen.h\""
  "audio/Trim.cpp|const char *glob = \"audio/*\"\n#include \"library/Screen.h\"\n// */"
  "audio/Trim.cpp|#define SCREEN \"library/Screen.h\"\n#include SCREEN"
  "audio/Trim.cpp|#include \"/src/library/Screen.h\"")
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
