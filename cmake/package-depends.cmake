# SPDX-License-Identifier: LGPL-2.1-or-later
# Run by cpack: the Depends of the library's package, from the highest
# version of the C library's symbols that the built object references.
function(kestroval_min_version readelf object prefix out)
    execute_process(COMMAND ${readelf} --version-info --wide ${object}
        OUTPUT_VARIABLE info RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot read the symbol versions of ${object}")
    endif()
    string(REGEX MATCHALL "Name: ${prefix}[0-9.]+" names "${info}")
    set(highest "")
    foreach(name IN LISTS names)
        string(REGEX REPLACE "Name: ${prefix}" "" version "${name}")
        if(highest STREQUAL "" OR version VERSION_GREATER highest)
            set(highest ${version})
        endif()
    endforeach()
    set(${out} ${highest} PARENT_SCOPE)
endfunction()

# libsystemd is loaded on the first write, not linked, so no symbol version
# tells of it: its package and version are stated.
kestroval_min_version(${CPACK_KESTROVAL_READELF} ${CPACK_KESTROVAL_LIBRARY} "GLIBC_" glibc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "libc6 (>= ${glibc}), libsystemd0 (>= ${CPACK_KESTROVAL_LIBSYSTEMD_VERSION})")

# The tool needs exactly this build's library, and the C library for its
# own symbols.
if(CPACK_KESTROVAL_TOOL)
    kestroval_min_version(${CPACK_KESTROVAL_READELF} ${CPACK_KESTROVAL_TOOL} "GLIBC_" tool_glibc)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libkestroval2 (= ${CPACK_KESTROVAL_DEB_VERSION}), libc6 (>= ${tool_glibc})")
endif()

# The service needs the C library and libsystemd for its own symbols, a
# system bus, dbus-send for its init script and systemd-sysusers for its
# group; not systemd as init, so that a device without it can install it.
if(CPACK_KESTROVAL_SERVICE)
    kestroval_min_version(${CPACK_KESTROVAL_READELF} ${CPACK_KESTROVAL_SERVICE} "GLIBC_" service_glibc)
    kestroval_min_version(${CPACK_KESTROVAL_READELF} ${CPACK_KESTROVAL_SERVICE} "LIBSYSTEMD_" service_systemd)
    set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS
        "libc6 (>= ${service_glibc}), libsystemd0 (>= ${service_systemd}), dbus-system-bus | dbus, dbus-bin, systemd-standalone-sysusers | systemd-sysusers")
endif()
