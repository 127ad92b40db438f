# SPDX-License-Identifier: GPL-3.0-or-later
# The fixed surroundings of the GUI tests and the screenshots: Qt's
# offscreen screen of 1024 × 768 (or 1280 × 1024) at 96 dpi and scale 1, a
# private runtime folder, and a fontconfig file that lists only the
# project's fonts (fonts-dejavu-core and fonts-dseg).
#   ZM_GUI_FONTS_CONF        the fontconfig file
#   ZM_GUI_SCREEN_1024x768   offscreen screen configurations
#   ZM_GUI_SCREEN_1280x1024
#   ZM_GUI_XDG_RUNTIME_DIR   private runtime folder (mode 0700)
# zm_gui_environment(<var> [SCREEN 1024x768|1280x1024]) sets <var> to the
# list of NAME=VALUE settings of a GUI test.
set(ZM_GUI_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of fonts-dejavu-core")
set(ZM_GUI_DSEG_DIR /usr/share/fonts/truetype/dseg CACHE PATH "Folder of fonts-dseg")
set(_zm_gui_dir ${CMAKE_BINARY_DIR}/gui)
set(ZM_GUI_FONT_CACHE ${_zm_gui_dir}/fontcache)
configure_file(${CMAKE_CURRENT_LIST_DIR}/gui/fonts.conf.in ${_zm_gui_dir}/fonts.conf @ONLY)
set(ZM_GUI_FONTS_CONF ${_zm_gui_dir}/fonts.conf)
foreach(_zm_screen 1024x768 1280x1024)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/gui/screen-${_zm_screen}.json
                 ${_zm_gui_dir}/screen-${_zm_screen}.json COPYONLY)
  set(ZM_GUI_SCREEN_${_zm_screen} ${_zm_gui_dir}/screen-${_zm_screen}.json)
endforeach()
set(ZM_GUI_XDG_RUNTIME_DIR ${_zm_gui_dir}/runtime)
file(MAKE_DIRECTORY ${ZM_GUI_XDG_RUNTIME_DIR})
file(CHMOD ${ZM_GUI_XDG_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(zm_gui_environment var)
  cmake_parse_arguments(A "" "SCREEN" "" ${ARGN})
  if(NOT A_SCREEN)
    set(A_SCREEN 1024x768)
  endif()
  if(NOT DEFINED ZM_GUI_SCREEN_${A_SCREEN})
    message(FATAL_ERROR "No offscreen screen configuration ${A_SCREEN}")
  endif()
  set(${var}
      "QT_QPA_PLATFORM=offscreen:configfile=${ZM_GUI_SCREEN_${A_SCREEN}}"
      "QT_SCALE_FACTOR=1"
      "QT_ENABLE_HIGHDPI_SCALING=0"
      "XDG_RUNTIME_DIR=${ZM_GUI_XDG_RUNTIME_DIR}"
      "FONTCONFIG_FILE=${ZM_GUI_FONTS_CONF}"
      PARENT_SCOPE)
endfunction()
