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
