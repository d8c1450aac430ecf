# SPDX-License-Identifier: LGPL-2.1-or-later
# How the device's programs (the tool, the service) are linked: against the
# C library and what they name, without the C++ runtime.
function(kestroval_link_program target)
    target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-z,now)
    if(KESTROVAL_LINK_RELRO)
        target_link_options(${target} PRIVATE -Wl,-z,relro)
    endif()
    if(KESTROVAL_NO_CXX_RUNTIME)
        # The crt start files stay; libstdc++ and libgcc_s go, so any use of
        # the C++ runtime fails the link.
        target_link_options(${target} PRIVATE -nodefaultlibs)
        target_link_libraries(${target} PRIVATE c gcc)
    endif()
endfunction()

# Installs the manual page PAGE (made from PAGE.in of this directory, which
# names the version of this build as --version does, e.g. kestroval.1) into
# section SECTION for COMPONENT. Debian ships manual pages compressed, and
# without a time stamp.
function(kestroval_man_page page section component)
    configure_file(${page}.in ${page} @ONLY)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${page})
    set(compressed ${source}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND gzip -9n -c ${source} > ${compressed}
        DEPENDS ${source}
        VERBATIM)
    string(REPLACE "." "_" target ${page})
    add_custom_target(${target}_man_page ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
