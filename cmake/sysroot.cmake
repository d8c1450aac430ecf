# SPDX-License-Identifier: LGPL-2.1-or-later
# A cross build's sysroot is prepared on first configure by the toolchain's
# script, so configuring is the only step; a sysroot of an older script,
# without its dpkg database, is prepared again.
if(CMAKE_CROSSCOMPILING AND KESTROVAL_SYSROOT_SCRIPT AND
        NOT (EXISTS "${KESTROVAL_SYSROOT}/.complete" AND EXISTS "${KESTROVAL_SYSROOT}/var/lib/dpkg/status"))
    message(STATUS "Preparing the sysroot in ${KESTROVAL_SYSROOT}")
    execute_process(COMMAND bash "${KESTROVAL_SYSROOT_SCRIPT}" "${KESTROVAL_SYSROOT}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Preparing the sysroot failed; run ${KESTROVAL_SYSROOT_SCRIPT} as root once")
    endif()
endif()
