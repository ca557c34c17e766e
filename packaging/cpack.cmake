# The Debian package `kestravel`: `cpack -G DEB` in the build directory. Included last from the
# top-level CMakeLists.txt, after every install rule.
set(CPACK_PACKAGE_NAME kestravel)
set(CPACK_PACKAGE_VENDOR "Kestravel")
set(CPACK_PACKAGE_CONTACT "${KESTRAVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spiral grating pictures for vision science")
# The licence: its text for the generators that show one. A Debian control file has no licence
# field; the package carries it in /usr/share/doc/kestravel/copyright (packaging/copyright, DEP-5).
# SPDX-License-Identifier: BSD-3-Clause
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRAVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary line above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kestravel draws square grey-scale spiral gratings, logarithmic or
Archimedean, whose brightness is a sine wave of a spiral phase around the
centre. The tightness is set by the growth constant, the arm angle or the
ring ratio; each draw derives the other two.

This package holds the window, the command-line renderer kestravel-render,
the shared library with its C++ headers and CMake package, the Python
module kestravel, which returns the pictures as numpy arrays, and the Octave
functions kestravel_spiral, kestravel_frames, kestravel_describe and
kestravel_save.")
# Library dependencies from dpkg-shlibdeps; the Python module needs numpy at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
if(TARGET kestravel_python)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.11), python3 (<< 3.12), python3-numpy")
endif()
# The Octave functions run in Octave, which the package does not need otherwise.
if(KESTRAVEL_OCTAVE_GATEWAY)
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "octave")
endif()

# The library is in the loader's directories: the ldconfig trigger updates its cache.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)

include(CPack)
