# SPDX-License-Identifier: LGPL-2.1-or-later
# Debian packages: libkestroval2 (the library), libkestroval-dev (header,
# links, pkg-config and CMake files, the library's manual page),
# kestroval-tools (the command-line tool) and kestroval-service (the
# parameter service), for whatever the build targets. Made by a packaged
# build (KESTROVAL_DEBIAN_PACKAGING) only: cpack --config BUILD/CPackConfig.cmake.
if(NOT KESTROVAL_DEBIAN_PACKAGING)
    return()
endif()
set(KESTROVAL_PACKAGE_MAINTAINER "kestroval developers <devel@kestroval.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

# The packages' version is the newest entry of their Debian changelog, whose
# upstream part must be this version.
set(kestroval_debian_dir ${PROJECT_SOURCE_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestroval_debian_dir}/changelog)
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${kestroval_debian_dir}/changelog -S Version
    OUTPUT_VARIABLE kestroval_deb_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT kestroval_deb_version MATCHES "^([0-9.]+)-([0-9A-Za-z.+~]+)$")
    message(FATAL_ERROR "packaging/changelog: no version UPSTREAM-REVISION in the newest entry: '${kestroval_deb_version}'")
endif()
set(kestroval_deb_revision ${CMAKE_MATCH_2})
kestroval_require_newest(packaging/changelog ${CMAKE_MATCH_1})

# Every package's /usr/share/doc/PACKAGE: the machine-readable copyright
# file, the Debian changelog, NEWS.md as the upstream changelog; and its
# lintian overrides, each with its reason: those of packaging/ that every
# package has, then the package's own (DIR/debian/PACKAGE.lintian-overrides).
set(kestroval_doc_dir ${PROJECT_BINARY_DIR}/debian)
kestroval_gzip(kestroval_debian_changelog ${kestroval_debian_dir}/changelog ${kestroval_doc_dir}/changelog.Debian.gz)
kestroval_gzip(kestroval_upstream_changelog ${PROJECT_SOURCE_DIR}/NEWS.md ${kestroval_doc_dir}/changelog.gz)
function(kestroval_package_docs package component)
    install(FILES ${kestroval_debian_dir}/copyright ${kestroval_doc_dir}/changelog.Debian.gz
        ${kestroval_doc_dir}/changelog.gz ${ARGN}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    set(sources ${kestroval_debian_dir}/lintian-overrides)
    foreach(dir IN ITEMS src tools service)
        if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/debian/${package}.lintian-overrides)
            list(APPEND sources ${PROJECT_SOURCE_DIR}/${dir}/debian/${package}.lintian-overrides)
        endif()
    endforeach()
    set(overrides "")
    foreach(source IN LISTS sources)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        file(READ ${source} text)
        string(APPEND overrides "${text}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${kestroval_doc_dir}/${package}/lintian-overrides CONTENT "${overrides}" @ONLY)
    install(FILES ${kestroval_doc_dir}/${package}/lintian-overrides RENAME ${package}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestroval)
set(CPACK_PACKAGE_VENDOR kestroval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
set(CPACK_DEBIAN_PACKAGE_SOURCE kestroval)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${kestroval_deb_revision})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kestroval_deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTROVAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each description's first line is the package's own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkestroval2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library to read and write the device's parameters
The device's parameters are named text values, such as its hardware
identifier HWID. libkestroval reads them from the files of
/run/libkestroval and writes them through the parameter service on the
system bus. It links the C library alone and loads libsystemd on its
first write.")
# The symbols file is checked against the built library with
# dpkg-gensymbols; ldconfig runs by trigger, so the package has no scripts.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/src/debian/symbols
    ${PROJECT_SOURCE_DIR}/src/debian/shlibs
    ${PROJECT_SOURCE_DIR}/src/debian/triggers)
kestroval_package_docs(libkestroval2 runtime)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkestroval-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of libkestroval, the device parameter library
The header kestroval.h, the linker link, the pkg-config file kestroval.pc,
the CMake package kestroval and the manual page libkestroval(3) for
programs that read and write the device's parameters.")
# A consumer links the library alone: libsystemd is loaded at run time.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkestroval2 (= ${kestroval_deb_version})")
kestroval_package_docs(libkestroval-dev dev)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kestroval-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tool to read and write the device's parameters
The kestroval command reads, lists and writes the device's parameters
from a shell, with output that scripts take as it is, and completes its
commands, options and parameter names in bash.")
if(KESTROVAL_BUILD_TOOLS)
    kestroval_package_docs(kestroval-tools tools)
endif()

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kestroval-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "service that keeps and publishes the device's parameters
kestrovald keeps the device's parameters in a durable store, publishes
them in /run/libkestroval for libkestroval's readers and serves their
writers on the system bus. With its systemd unit, an init script for
devices without systemd, its bus policy and activation file, and the
group kestroval for writers.")
# The scripts of a Debian service with a unit and an init script: the group
# made, the service enabled and started by whichever init runs, stopped on
# removal. The init script and its log rotation are conffiles.
# invoke-rc.d --skip-systemd-native came with init-system-helpers 1.54.
set(CPACK_DEBIAN_SERVICE_PACKAGE_PREDEPENDS "init-system-helpers (>= 1.54~)")
set(kestroval_conffiles ${PROJECT_BINARY_DIR}/debian/service/conffiles)
# Written only when it changes, so the packages are not remade for nothing.
file(CONFIGURE OUTPUT ${kestroval_conffiles} CONTENT
    "${CMAKE_INSTALL_FULL_SYSCONFDIR}/init.d/kestrovald\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/kestrovald\n" @ONLY)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/service/debian/postinst
    ${PROJECT_SOURCE_DIR}/service/debian/prerm
    ${PROJECT_SOURCE_DIR}/service/debian/postrm
    ${kestroval_conffiles})
if(KESTROVAL_BUILD_SERVICE)
    kestroval_package_docs(kestroval-service service ${PROJECT_SOURCE_DIR}/service/debian/README.Debian)
endif()

# CPack writes no Multi-Arch field, and gives every package with a shared
# object scripts that call ldconfig: cmake/deb-finish.cmake sets the field
# and drops those scripts once the packages are made.
set(CPACK_KESTROVAL_MULTI_ARCH "libkestroval2=same;libkestroval-dev=same;kestroval-tools=foreign;kestroval-service=foreign")
set(CPACK_KESTROVAL_LDCONFIG_BY_TRIGGER libkestroval2)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-finish.cmake)

# The library's Depends come from the symbol versions it actually uses, read
# when the packages are made: dpkg-shlibdeps would need the target's packages
# installed, which a cross build does not have.
set(CPACK_KESTROVAL_LIBRARY ${PROJECT_BINARY_DIR}/src/libkestroval.so.${PROJECT_VERSION})
set(CPACK_KESTROVAL_READELF ${CMAKE_READELF})
set(CPACK_KESTROVAL_LIBSYSTEMD_VERSION ${KESTROVAL_LIBSYSTEMD_VERSION})
set(CPACK_KESTROVAL_DEB_VERSION ${kestroval_deb_version})
if(KESTROVAL_BUILD_TOOLS)
    set(CPACK_KESTROVAL_TOOL ${PROJECT_BINARY_DIR}/tools/kestroval)
endif()
if(KESTROVAL_BUILD_SERVICE)
    set(CPACK_KESTROVAL_SERVICE ${PROJECT_BINARY_DIR}/service/kestrovald)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-depends.cmake)

include(CPack)
