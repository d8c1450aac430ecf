# SPDX-License-Identifier: LGPL-2.1-or-later
# The device: 32-bit little-endian MIPS32 release 2, Linux, with Debian's
# cross compiler (g++-mipsel-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-march=mips32r2")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2")

# Debian's mipsel packages unpacked into the build: libsystemd to link
# against, and the C library the tests run with under emulation (the cross
# compiler's own makes forked children crash under qemu-user).
set(KESTROVAL_SYSROOT "${CMAKE_BINARY_DIR}/sysroot" CACHE PATH "Sysroot of the mipsel packages")
# try_compile reads this file again in a scratch project of its own, in the
# same process: it must see the same sysroot, or the environment set below
# points pkg-config at a sysroot that does not exist.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROVAL_SYSROOT)
set(KESTROVAL_SYSROOT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/mipsel-sysroot.sh")
set(KESTROVAL_MULTIARCH mipsel-linux-gnu)
# The programs run through the sysroot's dynamic loader, not with qemu's -L:
# -L also redirects every absolute path that exists in the sysroot, "/"
# itself among them, so a program that walks down from the root would see
# the sysroot instead of the machine's tree.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel ${KESTROVAL_SYSROOT}/lib/${KESTROVAL_MULTIARCH}/ld.so.1
    --library-path ${KESTROVAL_SYSROOT}/lib/${KESTROVAL_MULTIARCH}:${KESTROVAL_SYSROOT}/usr/lib/${KESTROVAL_MULTIARCH})

set(CMAKE_FIND_ROOT_PATH ${KESTROVAL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(ENV{PKG_CONFIG_LIBDIR} "${KESTROVAL_SYSROOT}/usr/lib/${KESTROVAL_MULTIARCH}/pkgconfig:${KESTROVAL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KESTROVAL_SYSROOT}")

# libsystemd's own dependencies are found in the sysroot when linking.
foreach(kind EXE SHARED)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT
        "-Wl,-rpath-link,${KESTROVAL_SYSROOT}/lib/${KESTROVAL_MULTIARCH}:${KESTROVAL_SYSROOT}/usr/lib/${KESTROVAL_MULTIARCH}")
endforeach()

# Debian's multiarch layout, which GNUInstallDirs chooses only for native
# builds. A value given with -D stays as it is: GNUInstallDirs keeps it
# relative, where CMake would make it absolute against the working folder
# when this gave it the type PATH.
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_LIBDIR "lib/${KESTROVAL_MULTIARCH}" CACHE PATH "Object code libraries")
endif()

# What file(1) says of a library built for the device.
set(KESTROVAL_ELF_KIND "ELF 32-bit LSB shared object, MIPS, MIPS32 rel2")
