# SPDX-License-Identifier: LGPL-2.1-or-later
# Run by cpack after it made the .debs (CPACK_POST_BUILD_SCRIPTS): what its
# DEB generator cannot say. Each package gets its Multi-Arch field
# (CPACK_KESTROVAL_MULTI_ARCH, PACKAGE=VALUE entries); the packages in
# CPACK_KESTROVAL_LDCONFIG_BY_TRIGGER lose the postinst and postrm that
# cpack wrote to call ldconfig, which their trigger replaces. The package is
# rebuilt with dpkg-deb from its unpacked tree, every file root's.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} Package
        OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(multi_arch "")
    foreach(entry IN LISTS CPACK_KESTROVAL_MULTI_ARCH)
        if(entry MATCHES "^${package}=(.+)$")
            set(multi_arch ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(multi_arch STREQUAL "")
        message(FATAL_ERROR "deb-finish: no Multi-Arch value for ${package}")
    endif()

    get_filename_component(out_dir ${deb} DIRECTORY)
    set(tree ${out_dir}/_deb-finish/${package})
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${out_dir}/_deb-finish)
    execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    if(control MATCHES "\nMulti-Arch:")
        message(FATAL_ERROR "deb-finish: ${package} has a Multi-Arch field already")
    endif()
    string(STRIP "${control}" control)
    file(WRITE ${tree}/DEBIAN/control "${control}\nMulti-Arch: ${multi_arch}\n")

    if(package IN_LIST CPACK_KESTROVAL_LDCONFIG_BY_TRIGGER)
        foreach(script postinst postrm)
            if(EXISTS ${tree}/DEBIAN/${script})
                # Only what cpack writes may go: a script that does more is
                # a mistake of this build, not something to drop quietly.
                file(STRINGS ${tree}/DEBIAN/${script} lines REGEX "[^ \t]")
                list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi)$")
                if(lines)
                    message(FATAL_ERROR "deb-finish: ${package}'s ${script} does more than call ldconfig: ${lines}")
                endif()
                file(REMOVE ${tree}/DEBIAN/${script})
            endif()
        endforeach()
        file(READ ${tree}/DEBIAN/triggers triggers)
        if(NOT triggers MATCHES "(^|\n)activate-noawait ldconfig\n")
            message(FATAL_ERROR "deb-finish: ${package} has no ldconfig trigger")
        endif()
    endif()

    execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${tree} ${deb}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${out_dir}/_deb-finish)
endforeach()
