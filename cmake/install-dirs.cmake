# SPDX-License-Identifier: LGPL-2.1-or-later
# The folders that systemd, the bus and bash read, as cache variables: an
# image build knows its own (Yocto passes its systemd unit folder, for one).
# pkg-config would not serve: Debian 12's systemd.pc says /lib/systemd/system,
# pkgconf puts the sysroot in front of such answers, and a cross build's
# sysroot may hold none of those files. A relative folder is taken below
# CMAKE_INSTALL_PREFIX. The defaults are Debian 12's folders for packages.
set(KESTROVAL_SYSTEMD_UNIT_DIR lib/systemd/system CACHE PATH "Folder of the service's systemd unit")
set(KESTROVAL_SYSUSERS_DIR lib/sysusers.d CACHE PATH "Folder of the sysusers.d file that makes the group kestroval")
set(KESTROVAL_DBUS_DIR ${CMAKE_INSTALL_DATADIR}/dbus-1
    CACHE PATH "Folder of the bus's files: the policy goes to its system.d, the activation file to its system-services")
set(KESTROVAL_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE PATH "Folder of bash's completions, where the tool's goes")
