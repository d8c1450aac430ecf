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

# Compiles TARGET's own code hidden: a program or shared object exports
# none of it, and on MIPS it stays out of the dynamic symbol table and the
# global GOT.
function(kestroval_hidden target)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Installs the manual page PAGE (made from PAGE.in of this directory, which
# names the version of this build as --version does and the date of the
# newest NEWS.md entry, e.g. kestroval.1) into section SECTION for
# COMPONENT, compressed as Debian ships manual pages. Each name after LINKS
# becomes a link page to it (NAME.SECTION.gz), so that `man NAME` finds it.
function(kestroval_man_page page section component)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" LINKS)
    configure_file(${page}.in ${page} @ONLY)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    string(REPLACE "." "_" target ${page})
    kestroval_gzip(${target}_man_page ${CMAKE_CURRENT_BINARY_DIR}/${page} ${compressed})
    set(pages ${compressed})
    foreach(name IN LISTS arg_LINKS)
        set(link ${CMAKE_CURRENT_BINARY_DIR}/${name}.${section}.gz)
        file(CREATE_LINK ${page}.gz ${link} SYMBOLIC)
        list(APPEND pages ${link})
    endforeach()
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
