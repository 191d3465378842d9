# `cpack -G DEB` (./vantrel.sh package): a Debian package of what `cmake --install` installs.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)
set(VANTREL_DEBIAN ${PROJECT_SOURCE_DIR}/resources/debian)
install(FILES ${VANTREL_DEBIAN}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)
# Debian wants the changelog and the manual page compressed, reproducibly (no name, no time).
find_program(VANTREL_GZIP gzip REQUIRED)
foreach(pair "changelog;changelog.gz" "vantrel.1;vantrel.1.gz")
  list(GET pair 0 source)
  list(GET pair 1 packed)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/${packed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
                     COMMAND ${VANTREL_GZIP} -9nc ${VANTREL_DEBIAN}/${source}
                             > ${PROJECT_BINARY_DIR}/debian/${packed}
                     DEPENDS ${VANTREL_DEBIAN}/${source} VERBATIM)
  list(APPEND VANTREL_DEBIAN_PACKED ${PROJECT_BINARY_DIR}/debian/${packed})
endforeach()
add_custom_target(vantrel_debian_files ALL DEPENDS ${VANTREL_DEBIAN_PACKED})
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)
install(FILES ${PROJECT_BINARY_DIR}/debian/vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "The Vantrel developers <maintainers@users.noreply.c-seed-4c0c0e29.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop front end for GNU Octave")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel runs GNU Octave's own command-line program and wraps it in one
window: a console with Octave's answers and errors in colour and an input
line with recall history and Tab completion, the list of commands typed so
far, the variables of Octave's workspace, the scripts of the current
directory and a script editor with Octave's syntax colours.

Figure windows stay live while Octave waits at its prompt, and what is
typed while Octave computes runs at the next prompt exactly as typed.")
# The libraries give the Qt, QScintilla and C++ runtime packages; what those only recommend and
# Vantrel cannot do without is added: the window's platform plugin, the SQLite driver that Qt
# Help reads Octave's manual with, and Octave itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, octave")
# Octave's plots use FreeFont; `print` needs Ghostscript.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-freefont-otf, ghostscript")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
