# SPDX-License-Identifier: GPL-3.0-or-later
# zm_filetype_templates(<target>)
# Compiles the MIME package and launcher templates of this folder into
# <target> as the header FileTypeTemplates.inc, so that a registration needs
# no data file at run time. Editing a template reconfigures the build.
function(zm_filetype_templates target)
  set(dir ${PROJECT_SOURCE_DIR}/data/filetypes)
  file(READ ${dir}/zmeteo-mime-package.xml.in ZM_MIME_PACKAGE_TEMPLATE)
  file(READ ${dir}/ZaldekMeteo.desktop.in ZM_DESKTOP_ENTRY_TEMPLATE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${dir}/zmeteo-mime-package.xml.in ${dir}/ZaldekMeteo.desktop.in)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/filetypes)
  configure_file(${dir}/FileTypeTemplates.inc.in ${out}/FileTypeTemplates.inc @ONLY)
  target_include_directories(${target} PRIVATE ${out})
endfunction()
