# SPDX-License-Identifier: LGPL-2.1-or-later
# kestroval_deb_arch: Debian's name of the target architecture (amd64,
# mipsel, ...), or empty where dpkg does not know the target.
set(kestroval_deb_arch "")
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND ${DPKG_ARCHITECTURE} -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
        OUTPUT_VARIABLE kestroval_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
