# SPDX-License-Identifier: LGPL-2.1-or-later
# The files a consumer builds against: pkg-config's kestroval.pc and the CMake
# package kestrovalConfig.cmake with its version file. Both are relocatable.
include(CMakePackageConfigHelpers)

set(kestroval_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix_from_pcdir
    ${CMAKE_INSTALL_PREFIX}/${kestroval_pkgconfig_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_prefix_from_pcdir "${pc_prefix_from_pcdir}")
configure_file(cmake/kestroval.pc.in kestroval.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kestroval.pc
    DESTINATION ${kestroval_pkgconfig_dir} COMPONENT dev)

set(kestroval_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kestroval)
configure_package_config_file(cmake/kestrovalConfig.cmake.in
    ${PROJECT_BINARY_DIR}/kestrovalConfig.cmake
    INSTALL_DESTINATION ${kestroval_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kestrovalConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kestrovalConfig.cmake
    ${PROJECT_BINARY_DIR}/kestrovalConfigVersion.cmake
    DESTINATION ${kestroval_cmake_dir} COMPONENT dev)
install(EXPORT kestrovalTargets NAMESPACE kestroval::
    DESTINATION ${kestroval_cmake_dir} COMPONENT dev)
