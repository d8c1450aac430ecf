# SPDX-License-Identifier: LGPL-2.1-or-later
# How the device's programs (the tool, the service) are linked: against the
# C library and what they name, without the C++ runtime.
#
function(kestroval_link_program target)
    # A deferred call reads its arguments' variables when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kestroval_library_search_path [[${target}]])")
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

# A program that links this build's library finds it in the build tree
# through the search path $ORIGIN/../src, which installing removes. It is
# linked with that path as its install search path, and the path removed
# here: when CMake edits the path itself, it pads the build tree's with an
# empty element, which the dynamic loader takes for the current folder.
# Run at the end of the program's folder, once its libraries are known.
function(kestroval_library_search_path target)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT kestroval IN_LIST libraries)
        return()
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/../src")
    install(CODE "
        foreach(program \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_SBINDIR}/$<TARGET_FILE_NAME:${target}>\")
            if(EXISTS \"\${program}\")
                file(RPATH_REMOVE FILE \"\${program}\")
            endif()
        endforeach()" ALL_COMPONENTS)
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
# COMPONENT. Each name after LINKS becomes a link page to it
# (NAME.SECTION), so that `man NAME` finds it. Compressing is the
# packager's (dh_compress keeps the links).
function(kestroval_man_page page section component)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" LINKS)
    configure_file(${page}.in ${page} @ONLY)
    set(pages ${CMAKE_CURRENT_BINARY_DIR}/${page})
    foreach(name IN LISTS arg_LINKS)
        set(link ${CMAKE_CURRENT_BINARY_DIR}/${name}.${section})
        file(CREATE_LINK ${page} ${link} SYMBOLIC)
        list(APPEND pages ${link})
    endforeach()
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
