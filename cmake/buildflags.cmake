# SPDX-License-Identifier: LGPL-2.1-or-later
# A packaged build compiles and links with the flags of dpkg-buildflags for
# the target, as Debian's own packages do: the stack protector,
# _FORTIFY_SOURCE and format checks, RELRO and BIND_NOW. DEB_BUILD_MAINT_OPTIONS
# and the DEB_*FLAGS_* variables of the environment are honoured; without
# them every hardening feature is on. Source paths are mapped to ".", so the
# objects name no folder of the build machine.
if(NOT KESTROVAL_DEBIAN_PACKAGING)
    return()
endif()
if(kestroval_deb_arch STREQUAL "")
    message(FATAL_ERROR "KESTROVAL_DEBIAN_PACKAGING: dpkg knows no architecture '${CMAKE_LIBRARY_ARCHITECTURE}'")
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
endif()
set(ENV{DEB_HOST_ARCH} ${kestroval_deb_arch})
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE kestroval_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
endforeach()
# The toolchain file says why a target goes without RELRO.
if(NOT KESTROVAL_LINK_RELRO)
    string(REGEX REPLACE "(^| )-Wl,-z,relro( |$)" " " kestroval_LDFLAGS "${kestroval_LDFLAGS}")
    string(STRIP "${kestroval_LDFLAGS}" kestroval_LDFLAGS)
endif()
string(APPEND CMAKE_C_FLAGS " ${kestroval_CPPFLAGS} ${kestroval_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${kestroval_CPPFLAGS} ${kestroval_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${kestroval_LDFLAGS}")
endforeach()
message(STATUS "dpkg-buildflags for ${kestroval_deb_arch}: CPPFLAGS ${kestroval_CPPFLAGS}; CFLAGS ${kestroval_CFLAGS}; CXXFLAGS ${kestroval_CXXFLAGS}; LDFLAGS ${kestroval_LDFLAGS}")
