# SPDX-License-Identifier: LGPL-2.1-or-later
# The folders that systemd, the bus and bash read, as cache variables: an
# image build knows its own (Yocto passes its systemd unit folder, for one).
# pkg-config would not serve: Debian 12's systemd.pc says /lib/systemd/system,
# pkgconf puts the sysroot in front of such answers, and a cross build's
# sysroot may hold none of those files. A relative folder is taken below
# CMAKE_INSTALL_PREFIX, as GNUInstallDirs takes its own.

# kestroval_install_dir(VARIABLE DEFAULT DOC): VARIABLE as a folder of the
# cache. A value given with -D and no type keeps its relative form: CMake
# would make it absolute against the working folder if it were given the
# type PATH together with a value.
function(kestroval_install_dir variable default doc)
    get_property(type CACHE ${variable} PROPERTY TYPE)
    if(type STREQUAL "UNINITIALIZED")
        set_property(CACHE ${variable} PROPERTY TYPE PATH)
        set_property(CACHE ${variable} PROPERTY HELPSTRING "${doc}")
    else()
        set(${variable} "${default}" CACHE PATH "${doc}")
    endif()
endfunction()

kestroval_install_dir(KESTROVAL_SYSTEMD_UNIT_DIR lib/systemd/system "Folder of the service's systemd unit")
kestroval_install_dir(KESTROVAL_SYSUSERS_DIR lib/sysusers.d "Folder of the sysusers.d file that makes the group kestroval")
kestroval_install_dir(KESTROVAL_DBUS_DIR ${CMAKE_INSTALL_DATADIR}/dbus-1
    "Folder of the bus's files: the policy goes to its system.d, the activation file to its system-services")
kestroval_install_dir(KESTROVAL_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    "Folder of bash's completions, where the tool's goes")
kestroval_install_dir(KESTROVAL_INIT_SCRIPT_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/init.d
    "Folder of the service's init script, for devices without systemd")

# Which init system's files the service installs: an image leaves out the
# one it does not run. The unit and the sysusers.d file are systemd's; the
# init script and its log's rotation the other's.
option(KESTROVAL_INSTALL_SYSTEMD "Install the service's systemd unit and sysusers.d file" ON)
option(KESTROVAL_INSTALL_SYSVINIT "Install the service's init script and its log's rotation" ON)
