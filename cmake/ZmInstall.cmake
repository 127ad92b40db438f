# SPDX-License-Identifier: GPL-3.0-or-later
# Where an installation puts the programs, the libraries they load at run
# time and their read-only data, and the helpers that install them:
#   <prefix>/bin                      the programs                 zm_install_program()
#   <prefix>/<libdir>/zaldekmeteo     ZMetMathLib.so, and later    zm_install_runtime_library()
#                                     ZMetOscillLib.so and the
#                                     zmext*.so plug-ins
#   <prefix>/share/zaldekmeteo        the geoid grid, later the    zm_install_program_data()
#                                     sounds
# The programs find these folders relative to their own folder, so an
# installation works under any prefix (the package's /usr, /usr/local, a
# DESTDIR) and a build tree keeps its own layout: programs and libraries in
# build/bin, data in build/share/zaldekmeteo.
include(GNUInstallDirs)

set(ZM_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/zaldekmeteo)
set(ZM_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zaldekmeteo)

# The two folders as seen from the programs' folder, compiled into the
# station paths (StationPaths.cpp).
file(RELATIVE_PATH ZM_LIBRARY_DIR_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/zaldekmeteo)
file(RELATIVE_PATH ZM_DATA_DIR_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/zaldekmeteo)

# The build tree keeps its data where the programs of build/bin look for it.
get_filename_component(ZM_PROGRAM_DATA_DIR ${CMAKE_BINARY_DIR}/bin/${ZM_DATA_DIR_FROM_PROGRAMS}
                       ABSOLUTE)

# zm_install_program(<target>...): a program, into <prefix>/bin.
function(zm_install_program)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# zm_install_runtime_library(<target>...): a library the programs load by
# path at run time (never through the library search path), into the
# programs' library folder. Installed files are never writable by group or
# others, which the loaders insist on.
function(zm_install_runtime_library)
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${ZM_INSTALL_PKGLIBDIR})
endfunction()

# zm_install_program_data(<file>...): read-only data of the programs, into
# the programs' data folder.
function(zm_install_program_data)
  install(FILES ${ARGN} DESTINATION ${ZM_INSTALL_DATADIR})
endfunction()
