# Precompiled headers. Most translation units parse the same large Qt and standard headers. Two
# headers are precompiled once per build, each in a small target of its own, and every other target
# reuses the one that fits it:
#   core  the standard library and Qt Core that nearly every file includes: the logic libraries,
#         the command line, most tests;
#   gui   core plus the Qt Widgets classes of most pages and dialogs: the interface library and
#         what links it.
# The lists stay short on purpose: gcc loads the whole header into every file that uses it, which
# costs about a second per 130 MB of header (with debug information), so a header that only a few
# files include costs the others more than it saves them.
# A reused header is valid only where the compiler sees the same options and, for gcc, every macro
# defined when it was made is defined alike (clang also accepts more macros, gcc too as long as the
# header never reads them). So each maker links only what every user of its kind links, and Qt Test
# stays out: its headers read macros that differ from one test program to the next. gcc skips a
# header it cannot use with a warning (-Winvalid-pch, which CMake turns on) that -Werror makes an
# error; clang refuses it outright. Sources still include what they use: the build with
# TARNWICK_PCH=OFF must pass too.
option(TARNWICK_PCH "Precompile the common Qt and standard headers" ON)

set(TARNWICK_PCH_CORE_HEADERS
  <algorithm> <functional> <memory> <optional> <vector>
  <QByteArray> <QHash> <QList> <QObject> <QString> <QStringList>)
set(TARNWICK_PCH_GUI_HEADERS
  <QBoxLayout> <QLabel> <QPainter> <QPointer> <QPushButton> <QTimer> <QWidget>)

# The targets a target links, directly or through others, added to the variable named by out.
function(_tarnwick_link_closure target out)
  set(seen ${${out}})
  get_target_property(type ${target} TYPE)
  set(libs)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND libs ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND libs ${interface})
  endif()
  foreach(lib IN LISTS libs)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET "${lib}")
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    if(NOT lib IN_LIST seen)
      list(APPEND seen ${lib})
      set(${out} ${seen})
      _tarnwick_link_closure(${lib} ${out})
      set(seen ${${out}})
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_tarnwick_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _tarnwick_targets_in(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_tarnwick_pch_maker name)
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The translation unit that makes the ${name} precompiled header.\n")
  add_library(${name} OBJECT ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# Gives every C++ target of the project that links the common options the precompiled header
# that fits it. Called once, after every target is defined.
function(tarnwick_precompile_headers)
  if(NOT TARNWICK_PCH)
    return()
  endif()
  _tarnwick_pch_maker(tarnwick_pch_core tarnwick_common Qt6::Core)
  target_precompile_headers(tarnwick_pch_core PRIVATE ${TARNWICK_PCH_CORE_HEADERS})
  _tarnwick_pch_maker(tarnwick_pch_gui tarnwick_common Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Concurrent)
  target_precompile_headers(tarnwick_pch_gui PRIVATE ${TARNWICK_PCH_CORE_HEADERS} ${TARNWICK_PCH_GUI_HEADERS})

  _tarnwick_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^tarnwick_pch_")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    if(own OR reused OR disabled)
      continue()
    endif()
    set(closure)
    _tarnwick_link_closure(${target} closure)
    # A maker's macros must all be defined alike in its users: they link at least what it links.
    set(fits)
    foreach(maker IN ITEMS tarnwick_pch_gui tarnwick_pch_core)
      get_target_property(needs ${maker} LINK_LIBRARIES)
      set(missing ${needs})
      if(closure)
        list(REMOVE_ITEM missing ${closure})
      endif()
      if(NOT missing)
        set(fits ${maker})
        break()
      endif()
    endforeach()
    if(NOT fits)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${fits})
    # Most programs have nothing for moc to compile, and loading the header costs about as much
    # as parsing what a file of moc output includes.
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()
