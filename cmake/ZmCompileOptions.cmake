# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings and sanitizers shared by every target of the project.
add_library(zm_compile_options INTERFACE)
target_compile_options(zm_compile_options INTERFACE -Wall -Wextra)
if(ZM_SANITIZE)
  set(_zm_san ${ZM_SANITIZE})
  if(NOT _zm_san MATCHES "^(address|undefined|thread|address,undefined)$")
    message(FATAL_ERROR "ZM_SANITIZE must be address, undefined, address,undefined or thread")
  endif()
  # A finding stops the program, so that a test that provokes one fails.
  target_compile_options(zm_compile_options INTERFACE -fsanitize=${_zm_san}
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(zm_compile_options INTERFACE -fsanitize=${_zm_san})
endif()

# zm_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per source folder; usage requirements only, no globbing.
# Its headers are included qualified by the folder's name ("flight/X.h"), so
# the include root is the folder above; headers under the folder's detail/
# are the library's own (scripts/include-check.sh keeps others out).
function(zm_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  get_filename_component(_zm_include_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${_zm_include_root})
  target_link_libraries(${name} PUBLIC zm_compile_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()
