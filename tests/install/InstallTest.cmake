# `cmake --install` puts the binary (with its libraries), the desktop entry, the icon and the
# AppStream metainfo in place, and the desktop and AppStream validators accept what it installed.
# cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()

set(desktop ${PREFIX}/share/applications/murmelo.desktop)
set(metainfo ${PREFIX}/share/metainfo/org.murmelo.Murmelo.metainfo.xml)
foreach(f ${PREFIX}/bin/murmelo ${desktop} ${PREFIX}/share/icons/hicolor/scalable/apps/murmelo.svg ${metainfo})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The binary finds every library it needs, and each of ours where it was installed (not in the
# build folder).
execute_process(COMMAND ldd ${PREFIX}/bin/murmelo RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "lib(murmelo|platform)_[a-z_]+\\.so => [^ \t\n]+" ours "${out}")
if(NOT result EQUAL 0 OR out MATCHES "not found" OR NOT ours)
  message(FATAL_ERROR "the installed binary does not find its libraries:\n${out}${err}")
endif()
file(REAL_PATH ${PREFIX} prefix)
foreach(line ${ours})
  string(REGEX REPLACE "^.* => " "" path "${line}")
  file(REAL_PATH ${path} path)
  string(FIND "${path}" "${prefix}/lib" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "the installed binary takes ${line}, not the library installed in ${prefix}")
  endif()
endforeach()

foreach(check "desktop-file-validate;${desktop}" "appstreamcli;validate;--no-net;${metainfo}")
  execute_process(COMMAND ${check} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${check} refused it (${result}):\n${out}${err}")
  endif()
endforeach()

# The metainfo carries the project's version and points at the installed desktop entry.
file(READ ${metainfo} text)
if(NOT text MATCHES "<release version=\"${VERSION}\"" OR NOT text MATCHES "murmelo.desktop")
  message(FATAL_ERROR "metainfo lacks version ${VERSION} or the desktop entry:\n${text}")
endif()
file(REMOVE_RECURSE ${PREFIX})
