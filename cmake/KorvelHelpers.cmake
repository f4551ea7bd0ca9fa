# korvel_library(<target> [SHARED|MODULE] SOURCES <files...>
#                [PUBLIC <libs...>] [PRIVATE <libs...>])
# One library of the project. Includes name their library from the source
# root ("maps/wpdata.h"); tools/check-layers.py holds each file to the
# dependencies declared here.
function(korvel_library target)
  cmake_parse_arguments(K "SHARED;MODULE" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(K_SHARED)
    add_library(${target} SHARED ${K_SOURCES})
  elseif(K_MODULE)
    add_library(${target} MODULE ${K_SOURCES})
  else()
    add_library(${target} STATIC ${K_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${target} PUBLIC ${K_PUBLIC} PRIVATE ${K_PRIVATE})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${KORVEL_UNITY})
  # Libraries on Qt share one precompiled header. Standard C++ ones (no Qt
  # among their links) have none, nor have those built with OpenMP: its
  # _OPENMP changes what the standard headers declare, and a header of their
  # own costs more than their few files would save.
  if("${K_PUBLIC};${K_PRIVATE}" MATCHES "OpenMP::")
  elseif("${K_PUBLIC};${K_PRIVATE}" MATCHES "Qt5::|korvel_")
    korvel_use_pch(${target} korvel_pch)
  endif()
endfunction()

# The Qt headers most files include, parsed once per set of compile flags
# instead of once per file. Only Qt's core, GUI and widget headers: they
# read none of the QT_<module>_LIB macros, so one header serves targets that
# link different Qt modules (QtTest reads them and stays out).
set(KORVEL_PCH_HEADERS
  <QtCore/QtGlobal> <QtCore/QObject> <QtCore/QString> <QtCore/QStringList>
  <QtCore/QByteArray> <QtCore/QList> <QtCore/QVector> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QVariant> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QDebug>
  <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QPointF> <QtCore/QRectF>
  <QtCore/QAbstractItemModel> <QtCore/QSettings> <QtCore/QProcess>
  <QtGui/QImage> <QtGui/QPixmap> <QtGui/QIcon> <QtGui/QPainter> <QtGui/QColor>
  <QtGui/QStandardItemModel>
  <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QPushButton>
  <QtWidgets/QToolButton> <QtWidgets/QLineEdit> <QtWidgets/QComboBox> <QtWidgets/QCheckBox>
  <QtWidgets/QSpinBox> <QtWidgets/QBoxLayout> <QtWidgets/QGridLayout>
  <QtWidgets/QTreeWidget> <QtWidgets/QStackedWidget> <QtWidgets/QAction>
  <QtWidgets/QGraphicsScene> <QtWidgets/QApplication>)

# korvel_pch_holder(<target> EXECUTABLE|LIBRARY [LINKS <libs...>]
#                   [HEADERS <headers...>]): builds a precompiled header
# (KORVEL_PCH_HEADERS and the given ones) with the compile flags of the
# folder it is declared in, for targets of the same kind to reuse: an
# executable for executables (-fPIE), a library for libraries. It links Qt's
# core and the given libraries only, so its macros are a subset of those of
# every target that reuses it, as clang requires.
function(korvel_pch_holder target kind)
  cmake_parse_arguments(H "" "" "LINKS;HEADERS" ${ARGN})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp "int main() { return 0; }\n")
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${target} ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  else()
    add_library(${target} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  endif()
  target_link_libraries(${target} PRIVATE Qt5::Core ${H_LINKS})
  target_include_directories(${target} PRIVATE ${Qt5Widgets_INCLUDE_DIRS})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF
                        EXCLUDE_FROM_ALL ON)
  target_precompile_headers(${target} PRIVATE ${KORVEL_PCH_HEADERS} ${H_HEADERS})
endfunction()

# korvel_use_pch(<target> <holder>): <target> reuses <holder>'s header
# (KORVEL_PCH=OFF leaves headers unprecompiled, e.g. to check that every file
# includes what it uses).
function(korvel_use_pch target holder)
  if(KORVEL_PCH)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${holder})
  endif()
endfunction()
