# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of everything the install rules put in place:
#   cmake --build build && cd build && cpack -G DEB
# gives zaldekmeteo_<version>_<arch>.deb, installed under /usr. Its library
# dependencies are the ones dpkg-shlibdeps finds in the programs (Qt 6,
# zlib, and whatever a program links later: ALSA, libsndfile, libsystemd,
# FFTW ...), so they follow the code without a list to keep.

# Debian wants the licence as /usr/share/doc/<package>/copyright.
set(ZM_PACKAGE_NAME zaldekmeteo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZM_PACKAGE_NAME}
        RENAME copyright)

set(ZM_PACKAGE_CONTACT "ZaldekMeteo developers <zaldekmeteo@localhost>"
    CACHE STRING "Maintainer of the Debian package (\"Name <address>\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZM_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ground-station software of an upper-air sounding station")
set(CPACK_PACKAGE_DESCRIPTION
    "Decodes radiosonde telemetry, builds the flight record and derives the profile \
(heights, pressure, dew point, wind, tropopauses, special points); stores, exports and \
shares it. Programs: ZaldekMeteo (the station program, also headless), zmeteo (the same \
engine on the command line) and sondesim (the sonde signal simulator).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# No debugging information in the package: the build keeps it.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs run or load by name rather than link: the desktop tools
# of the per-user file-type registration ("-REGEXT"), the interface's fonts.
set(_zm_recommends "xdg-utils, shared-mime-info, desktop-file-utils")
if(ZM_BUILD_GUI)
  string(APPEND _zm_recommends ", fonts-dejavu-core, fonts-dseg")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ${_zm_recommends})

include(CPack)
