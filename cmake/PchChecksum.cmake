# Writes the checksum ccache takes for a precompiled header: the contents of every header GCC read
# to make it (from the depfile), not their paths, so every build folder gets the same checksum.
# cmake -DDEPFILE=<cmake_pch.hxx.gch.d> -DOUT=<cmake_pch.hxx.gch.sum> -P PchChecksum.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${DEPFILE} deps)
string(REGEX REPLACE "\\\\\n" " " deps "${deps}")
string(REGEX REPLACE "^[^:]*:" "" deps "${deps}")
string(REGEX REPLACE "[ \t\n]+" ";" deps "${deps}")
set(text "")
foreach(f ${deps})
  if(f STREQUAL "" OR f MATCHES "\\.gch$")
    continue()
  endif()
  file(SHA256 ${f} h)
  string(APPEND text "${h}\n")
endforeach()
string(SHA256 sum "${text}")
file(WRITE ${OUT} "${sum}\n")
