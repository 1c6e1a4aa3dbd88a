# Precompiled headers: the heavy headers every source includes (Qt Core, Qt Widgets, GoogleTest),
# compiled once per group by a small owner target and reused by each target of the group.
# GCC takes a precompiled header only where the compile settings match (CMake adds -Winvalid-pch,
# so under MURMELO_WERROR a mismatch fails the build): an owner links the least of its group, so
# its users define all it defined, and more. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without
# them, which also shows a source that forgot an include.
#
# With ccache, a user of a precompiled header is cached by the checksum file beside it
# (pch_external_checksum): the contents of the headers it was made from, the same in every build
# folder, where GCC's own file differs from build to build.

# The headers most sources include, directly or through ours. A group holds only what its users
# may see (cmake/Murmelo.cmake picks it by their links): core Qt Core alone, network Qt Network
# too, widgets also Qt Gui and Widgets (every app area sees Qt Network through shared/).
# QtNetwork's headers come without its define, which QtTest's headers alone ask for.
set(_qt_core
  <QByteArray> <QCoreApplication> <QCryptographicHash> <QDateTime> <QDebug> <QDeadlineTimer> <QDir>
  <QDirIterator> <QElapsedTimer> <QEvent> <QFile> <QFileInfo> <QHash> <QIODevice> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QMap> <QMetaType> <QMutex> <QObject> <QPointer> <QProcess>
  <QRandomGenerator> <QSet> <QString> <QStringList> <QTemporaryDir> <QTemporaryFile> <QThread>
  <QThreadPool> <QTimeZone> <QTimer> <QUrl> <QVariant>)
set(_qt_network
  <QHostAddress> <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QSslConfiguration>)
set(_std <algorithm> <atomic> <functional> <map> <memory> <optional> <string> <vector>)
set(MURMELO_PCH_CORE ${_qt_core} ${_std})
set(MURMELO_PCH_NETWORK ${_qt_core} ${_qt_network} ${_std})
set(MURMELO_PCH_WIDGETS ${MURMELO_PCH_NETWORK}
  <QAbstractButton> <QAbstractScrollArea> <QApplication> <QColor> <QFont> <QHBoxLayout> <QIcon>
  <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QPainter> <QPixmap>
  <QProgressBar> <QPushButton> <QSizePolicy> <QTransform> <QVBoxLayout> <QWidget>)
set(MURMELO_PCH_TESTS ${MURMELO_PCH_WIDGETS} <QSignalSpy> <QTest> <gtest/gtest.h>)

# murmelo_pch_group(<group> LINKS <targets>... [HEADERS_OF <targets>...] HEADERS <headers>...
# [EXECUTABLE]): the owner murmelo_pch_<group>. HEADERS_OF: targets whose include folders it
# takes without their defines. EXECUTABLE: its users are programs (position-independent
# executable code).
function(murmelo_pch_group group)
  cmake_parse_arguments(ARG "EXECUTABLE" "" "LINKS;HEADERS_OF;HEADERS" ${ARGN})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(owner murmelo_pch_${group})
  add_library(${owner} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(${owner} PRIVATE ${ARG_LINKS})
  foreach(t ${ARG_HEADERS_OF})
    target_include_directories(${owner} SYSTEM PRIVATE $<TARGET_PROPERTY:${t},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
  if(ARG_EXECUTABLE)
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE -fPIE)
  endif()
  list(TRANSFORM ARG_HEADERS REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
  target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})

  # The headers are listed (-M) once the precompiled header is made, with the owner's settings.
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${owner}.dir)
  set(_incs "$<FILTER:$<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>,EXCLUDE,^/usr/include$>")
  set(_defs "$<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>")
  add_custom_command(OUTPUT ${_dir}/cmake_pch.hxx.gch.sum
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++${CMAKE_CXX_STANDARD} "$<$<BOOL:${_incs}>:-I$<JOIN:${_incs},;-I>>"
            "$<$<BOOL:${_defs}>:-D$<JOIN:${_defs},;-D>>" -x c++-header -M -MF ${_dir}/cmake_pch.hxx.deps
            ${_dir}/cmake_pch.hxx
    COMMAND ${CMAKE_COMMAND} -DDEPFILE=${_dir}/cmake_pch.hxx.deps -DOUT=${_dir}/cmake_pch.hxx.gch.sum
            -P ${PROJECT_SOURCE_DIR}/cmake/PchChecksum.cmake
    DEPENDS $<TARGET_OBJECTS:${owner}> ${PROJECT_SOURCE_DIR}/cmake/PchChecksum.cmake
    COMMENT "Checksum of the precompiled headers of ${group}" COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${owner}_sum DEPENDS ${_dir}/cmake_pch.hxx.gch.sum)
endfunction()

# murmelo_use_pch(<target> <group>): the target compiles with the group's precompiled header.
function(murmelo_use_pch target group)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM murmelo_pch_${group})
  add_dependencies(${target} murmelo_pch_${group}_sum)
endfunction()
