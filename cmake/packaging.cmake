# SPDX-License-Identifier: LGPL-2.1-or-later
# Debian packages: libkestroval2 (the library), libkestroval-dev (header,
# links, pkg-config and CMake files), kestroval-tools (the command-line
# tool) and kestroval-service (the parameter service), for whatever the
# build targets. Made by a packaged build (KESTROVAL_DEBIAN_PACKAGING) only.
if(NOT KESTROVAL_DEBIAN_PACKAGING)
    return()
endif()
set(KESTROVAL_PACKAGE_MAINTAINER "kestroval developers <devel@kestroval.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")


set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestroval)
set(CPACK_PACKAGE_VENDOR kestroval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Shipped stripped, as Debian ships libraries.
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(KESTROVAL_BUILD_TOOLS)
    list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
if(KESTROVAL_BUILD_SERVICE)
    list(APPEND CPACK_COMPONENTS_ALL service)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kestroval_deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTROVAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkestroval2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Device parameter library\n Reads the device's parameters from /run/libkestroval and writes them through the parameter service on the system bus.")
# A shlibs file and the ldconfig trigger, as every Debian library package has.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkestroval-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Device parameter library: development files\n The header, the linker links, the pkg-config file and the CMake package of libkestroval.")
# A consumer links the library alone: libsystemd is loaded at run time.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkestroval2 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kestroval-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Device parameter library: the command-line tool\n The kestroval command reads, lists and writes the device's parameters from a shell, with output that scripts can take as it is.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kestroval-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
    "Device parameter service\n kestrovald keeps the device's parameters durably, publishes them in /run/libkestroval for libkestroval's readers and serves their writers on the system bus. With its systemd unit, an init script for devices without systemd, its bus policy, activation file and the group kestroval.")
# The scripts of a Debian service with a unit and an init script: the group
# made, the service enabled and started by whichever init runs, stopped on
# removal. The init script and its log rotation are conffiles.
# invoke-rc.d --skip-systemd-native came with init-system-helpers 1.54.
set(CPACK_DEBIAN_SERVICE_PACKAGE_PREDEPENDS "init-system-helpers (>= 1.54~)")
set(kestroval_conffiles ${PROJECT_BINARY_DIR}/debian/service/conffiles)
file(WRITE ${kestroval_conffiles}.new
    "${CMAKE_INSTALL_FULL_SYSCONFDIR}/init.d/kestrovald\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/kestrovald\n")
file(COPY_FILE ${kestroval_conffiles}.new ${kestroval_conffiles} ONLY_IF_DIFFERENT)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/service/debian/postinst
    ${PROJECT_SOURCE_DIR}/service/debian/prerm
    ${PROJECT_SOURCE_DIR}/service/debian/postrm
    ${kestroval_conffiles})
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The library's Depends come from the symbol versions it actually uses, read
# when the packages are made: dpkg-shlibdeps would need the target's packages
# installed, which a cross build does not have.
set(CPACK_KESTROVAL_LIBRARY ${PROJECT_BINARY_DIR}/src/libkestroval.so.${PROJECT_VERSION})
set(CPACK_KESTROVAL_READELF ${CMAKE_READELF})
set(CPACK_KESTROVAL_LIBSYSTEMD_VERSION ${KESTROVAL_LIBSYSTEMD_VERSION})
if(KESTROVAL_BUILD_TOOLS)
    set(CPACK_KESTROVAL_TOOL ${PROJECT_BINARY_DIR}/tools/kestroval)
endif()
if(KESTROVAL_BUILD_SERVICE)
    set(CPACK_KESTROVAL_SERVICE ${PROJECT_BINARY_DIR}/service/kestrovald)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-depends.cmake)

include(CPack)
